#include "platform/numbers/TDecimalForm.h"

#include <cmath>

#include "platform/numbers/TBigNatural.h"

namespace platform {

TDecimalForm TDecimalForm::FromExtended(Extended value) {
    TDecimalForm form;
    if (value == 0 || !std::isfinite(value)) {
        return form;
    }
    form.Negative = std::signbit(value);
    const Extended magnitude = std::fabs(value);

    // magnitude = significand * 2^binaryExponent exactly, with a 64-bit integer significand.
    int frexpExponent = 0;
    const Extended fraction = std::frexp(magnitude, &frexpExponent);
    const auto significand = static_cast<uint64_t>(std::ldexp(fraction, 64));
    const int binaryExponent = frexpExponent - 64;

    // First guess of k with 10^k <= magnitude < 10^(k+1); corrected below.
    int k = static_cast<int>(std::floor(std::log10(magnitude)));

    // magnitude / 10^k = r / s exactly.
    TBigNatural r(significand);
    TBigNatural s(1);
    if (binaryExponent > 0) {
        r.ShiftLeft(static_cast<std::size_t>(binaryExponent));
    } else {
        s.ShiftLeft(static_cast<std::size_t>(-binaryExponent));
    }
    if (k >= 0) {
        s.MultiplyPow10(k);
    } else {
        r.MultiplyPow10(-k);
    }
    while (Compare(r, s) < 0) {
        r.MultiplySmall(10);
        --k;
    }
    for (;;) {
        TBigNatural tenS = s;
        tenS.MultiplySmall(10);
        if (Compare(r, tenS) < 0) {
            break;
        }
        s = tenS;
        ++k;
    }

    // One digit per step: r / s lies in [1, 10) before each.
    for (int i = 0; i < MaxDigits; ++i) {
        uint8_t digit = 0;
        while (Compare(r, s) >= 0) {
            r.Subtract(s);
            ++digit;
        }
        form.Digits[i] = digit;
        if (i + 1 < MaxDigits) {
            r.MultiplySmall(10);
        }
    }
    form.Count = MaxDigits;
    form.Exponent = k + 1;

    // The rest r / s is below one unit of the last digit: round to nearest, ties to even.
    const int half = CompareDoubled(r, s);
    if (half > 0 || (half == 0 && (form.Digits[MaxDigits - 1] & 1) != 0)) {
        int i = MaxDigits - 1;
        while (i >= 0 && form.Digits[i] == 9) {
            form.Digits[i] = 0;
            --i;
        }
        if (i >= 0) {
            ++form.Digits[i];
        } else {
            form.Digits[0] = 1;
            ++form.Exponent;
        }
    }
    return form;
}

void TDecimalForm::RoundHalfAwayFromZero(int count) {
    if (count < Count) {
        const bool up = Digits[count] >= 5;
        Count = count;
        if (up) {
            int i = count - 1;
            while (i >= 0 && Digits[i] == 9) {
                Digits[i] = 0;
                --i;
            }
            if (i >= 0) {
                ++Digits[i];
            } else {
                Digits[0] = 1;
                Count = count > 0 ? count : 1;
                ++Exponent;
            }
        }
    }
    while (Count > 0 && Digits[Count - 1] == 0) {
        --Count;
    }
}

}  // namespace platform
