/*
 * Tests coefficient text in both directions. A table fixes which spellings are accepted, which are
 * not numbers and which are out of range; a random run then formats values, parses the text and
 * demands the identical value. Together they guard that saving and loading a coefficient does not
 * make it drift.
 */
#include "platform/numbers/CoefficientText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

namespace platform {
namespace {

TEST(CoefficientTextTest, Syntax) {
    using S = TCoefficientStatus;
    struct Case {
        std::string text;
        S status;
        Extended value;  // 1 whenever the status is not Ok
    };
    // Leading spaces are allowed but a trailing space or a tab is not, and either point or comma
    // may separate decimals, once. Size is judged on the whole number, not the exponent alone: 500
    // zeros after the point with e501 is still 1.
    const Case cases[] = {
        {"", S::Ok, 0},
        {"   ", S::Ok, 0},
        {"0", S::Ok, 0},
        {"2", S::Ok, 2},
        {"  +2", S::Ok, 2},
        {"-2", S::Ok, -2},
        {"2.", S::Ok, 2},
        {".5", S::Ok, 0.5L},
        {",5", S::Ok, 0.5L},
        {"-0,25", S::Ok, -0.25L},
        {"1e3", S::Ok, 1000},
        {"1E+3", S::Ok, 1000},
        {"25e-2", S::Ok, 0.25L},
        {"1,5e1", S::Ok, 15},
        {"0e99999999999", S::Ok, 0},
        {"1e-40", S::Ok, 0},  // below 2^-128: held as 0
        {"1e-99999999999", S::Ok, 0},
        {"000000000000000000000000000000000000000001", S::Ok, 1},
        {"0." + std::string(500, '0') + "1e501", S::Ok, 1},
        {"1" + std::string(500, '0') + "e-500", S::Ok, 1},
        {"abc", S::NotANumber, 1},
        {"1.2.3", S::NotANumber, 1},
        {"1,2,3", S::NotANumber, 1},
        {"1e", S::NotANumber, 1},
        {"1e+", S::NotANumber, 1},
        {"e5", S::NotANumber, 1},
        {".", S::NotANumber, 1},
        {"-", S::NotANumber, 1},
        {"+-1", S::NotANumber, 1},
        {"1 ", S::NotANumber, 1},
        {"1x", S::NotANumber, 1},
        {"\t1", S::NotANumber, 1},
        {"0x10", S::NotANumber, 1},
        {"1e40", S::OutOfRange, 1},
        {"-1e40", S::OutOfRange, 1},
        {"1.70141183460392e38", S::OutOfRange, 1},  // rounds up to 2^127
        {"1e99999999999", S::OutOfRange, 1},
    };
    // Exact comparison works because each accepted value in the table fits the stored format
    // without rounding.
    for (const Case& c : cases) {
        const TCoefficientRead read = ParseCoefficient(c.text);
        EXPECT_EQ(read.Status, c.status) << c.text;
        EXPECT_EQ(read.Value.ToExtended(), c.value) << c.text;
    }
    // One step lower in the last digit than the table's 1.70141183460392e38, this rounds down to
    // the largest value instead of up to 2^127.
    EXPECT_EQ(ParseCoefficient("1.70141183460391e38").Status, S::Ok);  // the largest value
}

TEST(CoefficientTextTest, WrittenTextReadsBackAsTheSameValue) {
    std::mt19937_64 random(62);
    // With the top bit of the significand set, the magnitude lies from 2^exponent up to, but not
    // including, 2^(exponent + 1). The run therefore spans 2^-128 to just below 2^127, the whole
    // nonzero range.
    std::uniform_int_distribution<int> exponent(-128, 126);
    for (int i = 0; i < 20000; ++i) {
        const uint64_t significand = (random() >> 24) | (uint64_t{1} << 39);  // 40 bits
        Extended magnitude = std::ldexp(static_cast<Extended>(significand), exponent(random) - 39);
        // The 40 bits fit exactly, so nothing is rounded here; odd rounds take the negative sign.
        const TReal48 value = TReal48::FromExtended((i & 1) != 0 ? -magnitude : magnitude).value();
        const TNumberText text = FormatCoefficient(value);
        const TCoefficientRead read = ParseCoefficient(text.View());
        ASSERT_EQ(read.Status, TCoefficientStatus::Ok) << text.Str();
        ASSERT_EQ(read.Value, value) << text.Str();
        ASSERT_EQ(FormatCoefficient(read.Value).View(), text.View());
    }
}

}  // namespace
}  // namespace platform
