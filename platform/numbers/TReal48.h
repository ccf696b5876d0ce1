#pragma once

#include <cstdint>
#include <limits>
#include <optional>

static_assert(std::numeric_limits<long double>::digits == 64,
              "omniKVTlink needs an 80-bit long double (64-bit significand), as on x86-64");

namespace platform {

// Extended precision: 64-bit significand, round to nearest even.
using Extended = long double;

// The 6-byte real: sign, 8-bit exponent biased by 129 (0 means zero), 39 stored fraction bits
// under an implied leading 1: 40 significant bits, magnitudes 2^-128 up to just under 2^127.
class TReal48 {
  public:
    constexpr TReal48() = default;  // zero

    // Rounds to 40 significant bits, to nearest with ties away from zero; a magnitude below
    // 2^-128 becomes 0. Empty when the rounded magnitude does not fit (2^127 or more, inf, NaN).
    static std::optional<TReal48> FromExtended(Extended value);

    Extended ToExtended() const;  // exact

    friend bool operator==(const TReal48&, const TReal48&) = default;

  private:
    // Exact value = FSignificand * 2^(FExponent - 129 - 39); FSignificand has bit 39 set (or is 0).
    uint64_t FSignificand = 0;
    int32_t FExponent = 0;
    bool FNegative = false;
};

}  // namespace platform
