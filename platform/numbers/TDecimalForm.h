#pragma once

#include <cstdint>

#include "platform/numbers/TReal48.h"

namespace platform {

// A finite number as decimal digits: (-1)^Negative * 0.d1 d2 ... dCount * 10^Exponent, d1 != 0,
// or zero when Count is 0. Both number texts start from the 18-digit form of a value.
struct TDecimalForm {
    static constexpr int MaxDigits = 18;
    uint8_t Digits[MaxDigits] = {};
    int Count = 0;
    int Exponent = 0;
    bool Negative = false;

    // The value's 18 significant digits, correctly rounded from its exact binary value (ties to
    // even, as the coprocessor's own decimal store does); trailing zeros are kept. The value
    // must be finite.
    static TDecimalForm FromExtended(Extended value);
    // The same; wideOnly takes the general path for every value, which the tests compare the
    // fast one with.
    static TDecimalForm FromExtended(Extended value, bool wideOnly);

    // Keeps the first `count` digits (0 <= count), rounding half away from zero on the digits
    // held; a carry out of the first digit raises Exponent. Trailing zeros are dropped, so a
    // result of zero has Count 0.
    void RoundHalfAwayFromZero(int count);
};

}  // namespace platform
