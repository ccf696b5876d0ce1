#include "platform/numbers/TDecimalForm.h"

#include <array>
#include <cmath>
#include <cstdlib>

#include "platform/numbers/TBigNatural.h"

namespace platform {

namespace {

// Most values a label shows (about 1e-16 to 1.8e19) have an exact fraction r / s below in which
// both fit 128 bits, even after the normalising steps: these take machine integers, the rest
// the wide numbers. The digits are the same either way.
__extension__ typedef unsigned __int128 TWide;

constexpr int NarrowMaxShift = 116;  // s <= 2^116: 1000 s still fits, as r < 10 s does
constexpr int NarrowMaxPower = 19;   // 10^19 still fits 64 bits
// 10^0 .. 10^19.
constexpr std::array<uint64_t, NarrowMaxPower + 1> Powers10 = [] {
    std::array<uint64_t, NarrowMaxPower + 1> powers{};
    uint64_t power = 1;
    for (uint64_t& entry : powers) {
        entry = power;
        power *= 10;  // wraps after the last entry, unused
    }
    return powers;
}();

int Compare(TWide a, TWide b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}
int CompareDoubled(TWide a, TWide b) {
    return Compare(a << 1, b);
}
void TimesTen(TWide& a) {
    a *= 10;
}
void TimesTen(TBigNatural& a) {
    a.MultiplySmall(10);
}
void Subtract(TWide& a, TWide b) {
    a -= b;
}
void Subtract(TBigNatural& a, const TBigNatural& b) {
    a.Subtract(b);
}

// The 18 digits of value = r / s * 10^k, k a first guess of the exponent (see FromExtended).
template <class TNumber>
void GenerateDigits(TNumber& r, TNumber& s, int k, TDecimalForm& form) {
    while (Compare(r, s) < 0) {
        TimesTen(r);
        --k;
    }
    for (;;) {
        TNumber tenS = s;
        TimesTen(tenS);
        if (Compare(r, tenS) < 0) {
            break;
        }
        s = tenS;
        ++k;
    }

    // One digit per step: r / s lies in [1, 10) before each.
    constexpr int MaxDigits = TDecimalForm::MaxDigits;
    for (int i = 0; i < MaxDigits; ++i) {
        uint8_t digit = 0;
        while (Compare(r, s) >= 0) {
            Subtract(r, s);
            ++digit;
        }
        form.Digits[i] = digit;
        if (i + 1 < MaxDigits) {
            TimesTen(r);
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
}

}  // namespace

TDecimalForm TDecimalForm::FromExtended(Extended value) {
    return FromExtended(value, false);
}

TDecimalForm TDecimalForm::FromExtended(Extended value, bool wideOnly) {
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

    // First guess of k with 10^k <= magnitude < 10^(k+1); GenerateDigits corrects it.
    const int k = static_cast<int>(std::floor(std::log10(magnitude)));

    // magnitude / 10^k = r / s exactly.
    if (!wideOnly && binaryExponent < 0 && -binaryExponent <= NarrowMaxShift &&
        std::abs(k) <= NarrowMaxPower) {
        TWide r = significand;
        TWide s = TWide{1} << -binaryExponent;
        if (k >= 0) {
            s *= Powers10[k];
        } else {
            r *= Powers10[-k];
        }
        GenerateDigits(r, s, k, form);
        return form;
    }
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
    GenerateDigits(r, s, k, form);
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
