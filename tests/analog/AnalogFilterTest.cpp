/*
 * Checks the two steps that turn a ring of raw samples into a displayed reading. TrimmedSum adds
 * up the ring without one highest and one lowest sample, and FilterValue divides that sum by 62,
 * rounds it for Raw, and formats the offset and scaled mean as Text. The first test chains both
 * steps; the others feed each step by itself, so a failure points to the step at fault.
 */
#include "iod_u/AnalogFilter.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/numbers/CoefficientText.h"

namespace {

using iod_u::FilterValue;
using iod_u::RingSize;
using iod_u::TrimmedSum;
using platform::TReal48;

TReal48 Coefficient(const char* text) {
    return platform::ParseCoefficient(text).Value;
}

TEST(AnalogFilterTest, WarmUpOfAConstantReadingClimbsInStepsOfOneSixtySecond) {
    int32_t ring[RingSize] = {};
    const TReal48 one = Coefficient("1");
    for (int pass = 1; pass <= 70; ++pass) {
        ring[(pass - 1) % RingSize] = 620;
        const iod_u::TAnalogValue value = FilterValue(TrimmedSum(ring), 0, one, '.');
        // After pass p the ring holds p samples of 620 and the rest zeros. One 620 and one zero
        // are dropped, so the mean is 620 * (p - 1) / 62: pass 2 gives 10, pass 63 gives 620. From
        // pass 64 no zero is left and the value stays, also when the index wraps.
        const int expected = pass >= 63 ? 620 : 10 * (pass - 1);
        SCOPED_TRACE("pass " + std::to_string(pass));
        EXPECT_EQ(value.Raw, expected);
        EXPECT_EQ(value.Text.Str(), "+" + std::to_string(expected) + ".000000");
    }
}

TEST(AnalogFilterTest, TrimmedSumDropsExactlyOneHighestAndOneLowest) {
    struct Case {
        const char* name;
        int32_t fill;
        int32_t spike;
        int spikes;
        int32_t expected;
    };
    // Equal samples still lose two of the 64, hence the factor 62. With two spikes one is dropped
    // as the highest and the other stays beside 61 fill values.
    const Case cases[] = {
        {"all equal", 100, 100, 0, 62 * 100},
        {"all equal negative", -32768, -32768, 0, 62 * -32768},
        {"one high spike dropped", 100, 5000, 1, 62 * 100},
        {"one low spike dropped", 100, -5000, 1, 62 * 100},
        {"two equal spikes: one kept", 100, 5000, 2, 61 * 100 + 5000},
        {"full scale", 32767, 32767, 0, 62 * 32767},
    };
    for (const Case& c : cases) {
        int32_t ring[RingSize];
        for (int32_t& sample : ring) {
            sample = c.fill;
        }
        // Spikes at the last slots, so the scan's start at slot 0 does not hide them.
        for (int k = 0; k < c.spikes; ++k) {
            // Two spikes land in slots 63 and 56.
            ring[RingSize - 1 - 7 * k] = c.spike;
        }
        EXPECT_EQ(TrimmedSum(ring), c.expected) << c.name;
    }
}

TEST(AnalogFilterTest, SpikeInSlotZeroIsDroppedToo) {
    int32_t ring[RingSize];
    for (int32_t& sample : ring) {
        sample = -7;
    }
    ring[0] = 900;
    EXPECT_EQ(TrimmedSum(ring), 62 * -7);
    ring[0] = -900;
    EXPECT_EQ(TrimmedSum(ring), 62 * -7);
}

TEST(AnalogFilterTest, ScalesAndFormatsTheMean) {
    struct Case {
        int32_t d;
        int32_t offset;
        const char* coefficient;
        char separator;
        int32_t raw;
        const char* text;
    };
    // Text is (d / 62 - offset) * coefficient: 6225 / 62 is 100.403226, less 100 gives 0.403226,
    // while Raw ignores the offset and stays 100. The comma rows still expect a point in Text.
    const Case cases[] = {
        {0, 0, "1", '.', 0, "+0.000000"},
        {0, 100, "1", '.', 0, "-100.000000"},
        {31, 0, "1", '.', 0, "+0.500000"},  // raw half to even, scaled from the unrounded mean
        {93, 0, "1", '.', 2, "+1.500000"},
        {155, 0, "1", '.', 2, "+2.500000"},
        {-93, 0, "1", '.', -2, "-1.500000"},
        {1, 0, "1", '.', 0, "+0.016129"},
        {-140, 0, "1", '.', -2, "-2.258065"},
        {-3, 0, "0.000001", '.', 0, "0.000000"},  // about -4.8e-8: neither sign nor "+"
        {-62, 0, "0.000001", '.', -1, "-0.000001"},
        {-31, 0, "0.000001", '.', 0, "-0.000000"},
        {6225, 100, "1", '.', 100, "+0.403226"},
        {6225, 100, "1", ',', 100, "+0.403226"},
        {-140, 0, "1", ',', -2, "-2.258065"},
        {62 * 1000, 0, "1000000000", '.', 1000, "+1E12"},
        {62 * 1000, 0, "-2", '.', 1000, "-2000.000000"},
        {62 * 20, 7, "0", '.', 20, "+0.000000"},
    };
    for (const Case& c : cases) {
        const iod_u::TAnalogValue value =
            FilterValue(c.d, c.offset, Coefficient(c.coefficient), c.separator);
        EXPECT_EQ(value.Raw, c.raw) << "d=" << c.d;
        EXPECT_EQ(value.Text.Str(), c.text) << "d=" << c.d << " coefficient " << c.coefficient;
    }
}

TEST(AnalogFilterTest, ScaledValueBeyondTheSixByteRealShowsOverflow) {
    const TReal48 huge = Coefficient("1E38");
    // The mean less the offset is 32767 + 2147483647 = 2147516414, already past the int32_t range,
    // so this also covers a subtraction that must not wrap.
    const iod_u::TAnalogValue positive = FilterValue(62 * 32767, -2147483647, huge, '.');
    EXPECT_EQ(positive.Raw, 32767);
    EXPECT_EQ(positive.Text.Str(), "overflow");
    const iod_u::TAnalogValue negative = FilterValue(62 * -32768, 2147483647, huge, '.');
    EXPECT_EQ(negative.Text.Str(), "overflow");
    // The next value that fits shows normally again.
    EXPECT_EQ(FilterValue(0, 0, huge, '.').Text.Str(), "+0.000000");
}

}  // namespace
