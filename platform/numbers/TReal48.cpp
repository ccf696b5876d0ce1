#include "platform/numbers/TReal48.h"

#include <cmath>

namespace platform {

namespace {
constexpr int SignificantBits = 40;
constexpr int ExponentBias = 129;
constexpr int MaxBiasedExponent = 255;
}  // namespace

std::optional<TReal48> TReal48::FromExtended(Extended value) {
    if (std::isnan(value) || std::isinf(value)) {
        return std::nullopt;
    }
    TReal48 result;
    if (value == 0) {
        return result;
    }
    const bool negative = std::signbit(value);
    int binaryExponent = 0;
    // value = fraction * 2^binaryExponent, 0.5 <= |fraction| < 1; scaling the fraction by 2^64
    // gives the full 64-bit significand exactly.
    const Extended fraction = std::frexp(std::fabs(value), &binaryExponent);
    const auto significand64 = static_cast<uint64_t>(std::ldexp(fraction, 64));

    // Keep the top 40 bits; ties away from zero means adding half of the last kept bit.
    constexpr int dropped = 64 - SignificantBits;
    uint64_t significand = (significand64 >> dropped) + ((significand64 >> (dropped - 1)) & 1);
    if (significand >> SignificantBits) {
        significand >>= 1;
        ++binaryExponent;
    }
    // The magnitude lies in [2^(binaryExponent - 1), 2^binaryExponent).
    const int biased = binaryExponent - 1 + ExponentBias;
    if (biased > MaxBiasedExponent) {
        return std::nullopt;
    }
    if (biased < 1) {
        return result;  // below 2^-128
    }
    result.FSignificand = significand;
    result.FExponent = biased;
    result.FNegative = negative;
    return result;
}

Extended TReal48::ToExtended() const {
    if (FSignificand == 0) {
        return 0;
    }
    const Extended magnitude = std::ldexp(static_cast<Extended>(FSignificand),
                                          FExponent - ExponentBias - (SignificantBits - 1));
    return FNegative ? -magnitude : magnitude;
}

}  // namespace platform
