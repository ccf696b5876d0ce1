#include "platform/numbers/DecimalToExtended.h"

#include <cmath>
#include <cstdint>

#include "platform/numbers/TBigNatural.h"

namespace platform {

std::optional<Extended> DecimalToExtended(std::string_view digits, int exponent) {
    const int count = static_cast<int>(digits.size());
    if (digits.size() > static_cast<std::size_t>(DecimalToExtendedMaxDigits) ||
        exponent < -DecimalToExtendedMaxDigits - DecimalToExtendedMaxOrder ||
        exponent > DecimalToExtendedMaxOrder || count + exponent > DecimalToExtendedMaxOrder ||
        count + exponent < -DecimalToExtendedMaxOrder) {
        return std::nullopt;
    }
    TBigNatural numerator(0);
    for (const char c : digits) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        numerator.MultiplySmall(10);
        numerator.AddSmall(static_cast<uint32_t>(c - '0'));
    }
    if (numerator.IsZero()) {
        return Extended{0};
    }
    TBigNatural denominator(1);
    if (exponent >= 0) {
        numerator.MultiplyPow10(exponent);
    } else {
        denominator.MultiplyPow10(-exponent);
    }

    // Scale so that the quotient has 63 or 64 bits: value = quotient * 2^-shift.
    int shift =
        63 - (static_cast<int>(numerator.BitLength()) - static_cast<int>(denominator.BitLength()));
    if (shift > 0) {
        numerator.ShiftLeft(static_cast<std::size_t>(shift));
    } else {
        denominator.ShiftLeft(static_cast<std::size_t>(-shift));
    }
    TBigNatural divisor = denominator;
    divisor.ShiftLeft(63);
    uint64_t quotient = 0;
    for (int bit = 63; bit >= 0; --bit) {
        quotient <<= 1;
        if (Compare(numerator, divisor) >= 0) {
            numerator.Subtract(divisor);
            quotient |= 1;
        }
        divisor.ShiftRightOne();
    }
    if ((quotient >> 63) == 0) {
        // One more quotient bit makes a full 64-bit significand.
        numerator.ShiftLeft(1);
        quotient <<= 1;
        if (Compare(numerator, denominator) >= 0) {
            numerator.Subtract(denominator);
            quotient |= 1;
        }
        ++shift;
    }
    // The remainder decides: nearest, ties to even.
    const int half = CompareDoubled(numerator, denominator);
    if (half > 0 || (half == 0 && (quotient & 1) != 0)) {
        ++quotient;
        if (quotient == 0) {
            quotient = uint64_t{1} << 63;
            --shift;
        }
    }
    return std::ldexp(static_cast<Extended>(quotient), -shift);
}

}  // namespace platform
