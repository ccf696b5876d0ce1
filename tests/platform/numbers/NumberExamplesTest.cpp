// Every number example the panel's documentation gives, one row each.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/numbers/AnalogArithmetic.h"
#include "platform/numbers/CoefficientText.h"
#include "platform/numbers/ExtendedConstants.h"
#include "platform/numbers/NumberText.h"

namespace platform {
namespace {

TReal48 Real(Extended value) {
    // The value must fit the format; it is rounded to 40 significant bits, which is why 1.1 later
    // shows as 1.10000000000036.
    return TReal48::FromExtended(value).value();
}

TReal48 Read(std::string_view text) {
    const TCoefficientRead read = ParseCoefficient(text);
    // A bad status fails the test but does not end it; the caller goes on with the returned value.
    EXPECT_EQ(read.Status, TCoefficientStatus::Ok) << text;
    return read.Value;
}

std::string General(TReal48 value, char separator = '.') {
    return FormatGeneral(value.ToExtended(), separator).Str();
}

// One press of a step button, with the editor's limit test on the value before the step.
TReal48 Step(TReal48 coefficient, int tag, bool increase) {
    const Extended before = coefficient.ToExtended();
    // The limit is tested before the step, so the last permitted step may pass it: 9.85 is below
    // 10 and still goes up to 10.83. A negative value is never above the decrease limit, so -2 can
    // grow to -2.2 but not shrink.
    if (increase ? before < CoefficientIncreaseLimit : before > CoefficientDecreaseLimit) {
        return StepCoefficient(coefficient, increase ? IncreaseFactors[tag] : DecreaseFactors[tag])
            .value();
    }
    return coefficient;
}

TReal48 Steps(TReal48 coefficient, int tag, bool increase, int count) {
    for (int i = 0; i < count; ++i) {
        // Once the limit blocks a step the value comes back unchanged, so further presses have no
        // effect.
        coefficient = Step(coefficient, tag, increase);
    }
    return coefficient;
}

// The analog pass: the mean of a 62-sample sum, scaled with offset and coefficient, as text.
std::string Scaled(int32_t sum, int32_t offset, TReal48 coefficient, char separator = '.') {
    // For a sum of 6225 and an offset of 100: 6225 / 62 = 100.403226, less 100 gives 0.403226. The
    // result is rounded to the stored format before it is turned into text.
    const TReal48 scaled = ScaleValue(TrimmedMean(sum), offset, coefficient).value();
    return FormatFixed(scaled.ToExtended(), separator).Str();
}

TEST(NumberExamplesTest, CoefficientTexts) {
    struct Case {
        const char* file;
        const char* shown;
    };
    // Texts show the stored value, not the typed one. 0.0001 is held slightly too small, so it
    // falls below the limit for plain notation and appears as 9.9999999999989E-5. A comma is read
    // but a point is written.
    const Case cases[] = {
        {"1.1", "1.10000000000036"},
        {"1.10000000000036", "1.10000000000036"},  // stable from save to save
        {"0.0001", "9.9999999999989E-5"},
        {"0.000001", "9.99999999999265E-7"},
        {"0.00006103515625", "6.103515625E-5"},
        {"1E15", "1E15"},
        {"0.375", "0.375"},
        {"-2.5", "-2.5"},
        {"100", "100"},
        {"1", "1"},
        {"0.5", "0.5"},
        {"0,5", "0.5"},
        {"1,25", "1.25"},
        {"1.25", "1.25"},
        {"", "0"},
        {"  -0", "0"},
    };
    for (const Case& c : cases) {
        const TReal48 value = Read(c.file);
        // Saved text and general text with a point must agree, so both are held to the same
        // string.
        EXPECT_EQ(FormatCoefficient(value).Str(), c.shown) << c.file;
        EXPECT_EQ(General(value), c.shown) << c.file;
    }
}

TEST(NumberExamplesTest, CalibrationSteps) {
    const TReal48 one = Real(1);
    struct Case {
        const char* what;
        TReal48 value;
        const char* shown;
    };
    // Tag 0 is the 10 % button. Its decrease multiplies by 1 / 1.1, not by 0.9, so one step up and
    // one down return to 1.
    const TReal48 up = Step(one, 0, true);
    const Case cases[] = {
        {"1 + 10 %", up, "1.10000000000036"},
        {"1 + 10 % + 10 %", Step(up, 0, true), "1.21000000000095"},
        {"1 + 10 % + 10 % - 10 %", Step(Step(up, 0, true), 0, false), "1.10000000000036"},
        {"1 + 10 % - 10 %", Step(up, 0, false), "1"},
        {"1 + 0.0001 %", Step(one, 5, true), "1.00000100000034"},
        {"1 - 0.0001 %", Step(one, 5, false), "0.999999000000571"},
        {"1 + 10 % x 25", Steps(one, 0, true, 25), "10.8347059434309"},
        {"1 + 10 % x 40", Steps(one, 0, true, 40), "10.8347059434309"},
        {"1 - 10 % x 145", Steps(one, 0, false, 145), "9.95544441915325E-7"},
        {"1 - 10 % x 200", Steps(one, 0, false, 200), "9.95544441915325E-7"},
        {"0 + 10 %", Step(Real(0), 0, true), "0"},
        {"0 - 10 %", Step(Real(0), 0, false), "0"},
        {"-2 + 10 %", Step(Real(-2), 0, true), "-2.20000000000073"},
        {"-2 - 10 %", Step(Real(-2), 0, false), "-2"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(General(c.value), c.shown) << c.what;
    }
    // These two show that the 25th step up and the 145th step down are still permitted, and that
    // they are the ones that cross the limits.
    EXPECT_EQ(Steps(one, 0, true, 24).ToExtended() < 10, true);
    EXPECT_EQ(Steps(one, 0, false, 144).ToExtended() > 0.000001L, true);
    // Compares the stored values, since equal text could hide a difference in the last bits.
    EXPECT_EQ(Step(up, 0, false), one);
}

TEST(NumberExamplesTest, AnalogValues) {
    const TReal48 one = Real(1);
    struct Case {
        int32_t sum;
        int32_t offset;
        TReal48 coefficient;
        const char* shown;
    };
    // In the last row 64 readings of 620 less two of them leave 62, so the mean is 620 again. The
    // row 62 * 5 with offset 5 must give a plain zero.
    const Case cases[] = {
        {0, 0, one, "0.000000"},
        {0, 100, one, "-100.000000"},
        {6225, 100, one, "0.403226"},
        {1, 0, one, "0.016129"},
        {-140, 0, one, "-2.258065"},
        {-3, 0, Read("0.000001"), "0.000000"},  // about -4.8e-8: no sign
        {31, 0, one, "0.500000"},
        {62 * 5, 5, one, "0.000000"},
        {620 * 64 - 620 - 620, 0, one, "620.000000"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Scaled(c.sum, c.offset, c.coefficient), c.shown) << c.sum;
    }
    EXPECT_EQ(Scaled(6225, 100, one, ','), "0,403226");
}

TEST(NumberExamplesTest, FixedForm) {
    struct Case {
        Extended value;
        const char* shown;
    };
    // At most 12 significant digits are kept before the six decimals are filled in. So
    // 999999999999.49 becomes 999999999999 with zeros after it, while 999999999999.5 rounds up to
    // 1E12 and changes form. A negative value that rounds to zero keeps its sign at -1e-7 but has
    // lost it at -9.9e-8.
    const Case cases[] = {
        {1e12L, "1E12"},
        {-1e12L, "-1E12"},
        {1234567890123.0L, "1.23456789012E12"},
        {999999999999.5L, "1E12"},
        {999999999999.49L, "999999999999.000000"},
        {123456789.123L, "123456789.123000"},
        {0.0000005L, "0.000001"},
        {-0.0000005L, "-0.000001"},
        {-1e-7L, "-0.000000"},
        {-4.9e-7L, "-0.000000"},
        {-9.9e-8L, "0.000000"},
        {-0.0L, "0.000000"},
        {2.0000005L, "2.000001"},
        {9.9999996L, "10.000000"},
        {1e30L, "1E30"},
        {1.5e-20L, "0.000000"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatFixed(c.value, '.').Str(), c.shown) << static_cast<double>(c.value);
    }
    EXPECT_EQ(FormatFixed(123456789.123L, ',').Str(), "123456789,123000");
    EXPECT_EQ(FormatFixed(1234567890123.0L, ',').Str(), "1,23456789012E12");
}

TEST(NumberExamplesTest, GeneralFormBoundaries) {
    struct Case {
        Extended value;
        const char* shown;
    };
    // Here 15 significant digits are kept. Plain notation starts at 0.0001 and still holds for
    // 999999999999999; 1e15 takes the exponent form. 9999999999999995 has 16 digits and rounds up
    // to 1E16.
    const Case cases[] = {
        {0.0001L, "0.0001"},
        {0.001234L, "0.001234"},
        {0.00009L, "9E-5"},
        {0.00005L, "5E-5"},
        {999999999999999.0L, "999999999999999"},
        {9999999999999995.0L, "1E16"},
        {123456789012345.0L, "123456789012345"},
        {1e15L, "1E15"},
        {1e16L, "1E16"},
        {120000.0L, "120000"},
        {-0.0L, "0"},
        {1.5e-300L, "1.5E-300"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatGeneral(c.value, '.').Str(), c.shown) << static_cast<double>(c.value);
    }
    EXPECT_EQ(General(Read("1.1"), ','), "1,10000000000036");
    EXPECT_EQ(General(Read("0.00006103515625"), ','), "6,103515625E-5");
}

TEST(NumberExamplesTest, RawValuesRoundHalfToEven) {
    struct Case {
        int32_t sum;
        int32_t raw;
    };
    // 31 / 62 = 0.5 goes to 0, 93 / 62 = 1.5 to 2 and 155 / 62 = 2.5 also to 2: ties go to the
    // even neighbour. 32 / 62 is just over a half and gives 1.
    const Case cases[] = {{31, 0}, {93, 2}, {155, 2}, {-93, -2}, {-31, 0}, {32, 1}, {6225, 100}};
    for (const Case& c : cases) {
        EXPECT_EQ(RoundHalfEven(TrimmedMean(c.sum)), c.raw) << c.sum;
    }
    // A constant reading of 620 during warm-up: (k - 1) * 620 / 62 after pass k.
    const TReal48 one = Real(1);
    // Each pass adds 620 / 62 = 10, from 0 at k = 1 to the full 620 at k = 63. The text must show
    // whole numbers, with no remainder left by the division.
    for (int k = 1; k <= 63; ++k) {
        const int32_t sum = (k - 1) * 620;
        EXPECT_EQ(RoundHalfEven(TrimmedMean(sum)), (k - 1) * 10) << k;
        EXPECT_EQ(Scaled(sum, 0, one), std::to_string((k - 1) * 10) + ".000000") << k;
    }
}

TEST(NumberExamplesTest, ConstantsAreTheDecimalsRoundedToExtended) {
    const char* factors[] = {"1.1", "1.01", "1.001", "1.0001", "1.00001", "1.000001"};
    for (int tag = 0; tag < 6; ++tag) {
        const char* text = factors[tag];
        // The comparison is exact: a constant that is off by one bit in the last place would shift
        // stepped coefficients, so it must equal what strtold gives.
        EXPECT_EQ(IncreaseFactors[tag], std::strtold(text, nullptr)) << text;
        volatile Extended one = 1;  // a run-time division, to compare with the compiler's
        EXPECT_EQ(DecreaseFactors[tag], one / IncreaseFactors[tag]) << text;
    }
    volatile Extended one = 1;
    // The volatile operand keeps this division from being folded at compile time, so the constant
    // is checked against the processor's own result.
    EXPECT_EQ(OneOver62, one / 62);
    EXPECT_EQ(CoefficientDecreaseLimit, std::strtold("0.000001", nullptr));
}

}  // namespace
}  // namespace platform
