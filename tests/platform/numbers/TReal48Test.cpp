/*
 * Converts long floating-point values to TReal48 and back and compares the result with the exact
 * expected number. The inputs are sums of powers of two, so each sits exactly on, or just beside,
 * a rounding or range limit. Values too large, infinite or NaN give an empty result; values too
 * small give zero.
 */
#include "platform/numbers/TReal48.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace platform {
namespace {

Extended Pow2(int exponent) {
    return std::ldexp(Extended{1}, exponent);
}

TEST(TReal48Test, RoundsTo40BitsWithTiesAwayFromZero) {
    struct Case {
        // The case just below the tie needs a 64-bit significand: in a 53-bit double, 1 + 2^-40 -
        // 2^-63 would round to the tie itself and test the wrong thing.
        Extended input;
        Extended expected;
    };
    const Case cases[] = {
        {1, 1},
        {1 + Pow2(-39), 1 + Pow2(-39)},              // the last stored bit
        {1 + Pow2(-40), 1 + Pow2(-39)},              // tie: away from zero
        {-(1 + Pow2(-40)), -(1 + Pow2(-39))},        // tie, negative: away from zero
        {1 + Pow2(-40) - Pow2(-63), 1},              // just below the tie
        {1 + Pow2(-39) + Pow2(-40), 1 + Pow2(-38)},  // tie on an odd last bit: still away
        {2 - Pow2(-41), 2},                          // carry into the exponent
        {0.1L, 0.1000000000000227373675443232059478759765625L},
        {-0.0L, 0},
    };
    for (const Case& c : cases) {
        const auto value = TReal48::FromExtended(c.input);
        ASSERT_TRUE(value.has_value()) << static_cast<double>(c.input);
        EXPECT_EQ(value->ToExtended(), c.expected) << static_cast<double>(c.input);
    }
}

TEST(TReal48Test, RangeEnds) {
    // Forty one-bits, from 2^126 down to 2^87. Adding half of the last bit, 2^86, is a tie that
    // carries to 2^127, which is out of range.
    const Extended largest = Pow2(127) - Pow2(87);
    ASSERT_TRUE(TReal48::FromExtended(largest));
    EXPECT_EQ(TReal48::FromExtended(largest)->ToExtended(), largest);
    EXPECT_EQ(TReal48::FromExtended(-largest)->ToExtended(), -largest);
    EXPECT_FALSE(TReal48::FromExtended(Pow2(127)));
    EXPECT_FALSE(TReal48::FromExtended(-Pow2(127)));
    EXPECT_FALSE(TReal48::FromExtended(Pow2(127) - Pow2(87) + Pow2(86)));  // rounds up to 2^127
    EXPECT_FALSE(TReal48::FromExtended(std::numeric_limits<Extended>::infinity()));
    EXPECT_FALSE(TReal48::FromExtended(std::numeric_limits<Extended>::quiet_NaN()));
    EXPECT_FALSE(TReal48::FromExtended(std::numeric_limits<Extended>::max()));

    EXPECT_EQ(TReal48::FromExtended(Pow2(-128))->ToExtended(), Pow2(-128));
    EXPECT_EQ(TReal48::FromExtended(-Pow2(-128))->ToExtended(), -Pow2(-128));
    // Rounding comes before the underflow check: just below 2^-128 the last of 40 bits is 2^-168,
    // so a gap of 2^-170 rounds up to 2^-128 instead of becoming zero.
    EXPECT_EQ(TReal48::FromExtended(Pow2(-128) - Pow2(-170))->ToExtended(), Pow2(-128));
    EXPECT_EQ(TReal48::FromExtended(Pow2(-129))->ToExtended(), 0);
    EXPECT_EQ(TReal48::FromExtended(-Pow2(-129))->ToExtended(), 0);
    EXPECT_EQ(TReal48::FromExtended(std::numeric_limits<Extended>::denorm_min())->ToExtended(), 0);
}

TEST(TReal48Test, EqualityIsOfTheStoredValue) {
    EXPECT_EQ(*TReal48::FromExtended(1 + Pow2(-41)), *TReal48::FromExtended(1));
    EXPECT_EQ(*TReal48::FromExtended(-0.0L), TReal48{});
    EXPECT_NE(*TReal48::FromExtended(1), *TReal48::FromExtended(-1));
}

}  // namespace
}  // namespace platform
