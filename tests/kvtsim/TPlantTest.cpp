/*
 * Checks the simulated plant, whose values are asked for by channel and step number, so no test
 * has to wait for real time. Most tests build a plant from SmallRack with a few settings changed,
 * then walk through steps and compare them with the expected pattern. Where values are random, the
 * checks use wide margins around an expected count, or compare with a second plant that has the
 * noise and spikes turned off.
 */
#include "TPlant.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

using kvtsim::TPlant;
using kvtsim::TPlantConfig;

namespace {

// Steps per second. The tests turn seconds into steps with it, so SmallRack must use the same
// rate.
constexpr int Rate = 50;

TPlantConfig SmallRack() {
    TPlantConfig config;
    config.Rate = Rate;
    config.InputModules = 2;
    config.OutputModules = 1;
    config.AnalogModules = 2;
    return config;
}

// Compares each step with the one before, hence the start at 1: N steps give at most N - 1
// toggles.
int CountToggles(const TPlant& plant, int channel, uint64_t steps) {
    int toggles = 0;
    for (uint64_t step = 1; step < steps; ++step) {
        toggles += plant.BinaryInput(channel, step) != plant.BinaryInput(channel, step - 1);
    }
    return toggles;
}

}  // namespace

TEST(TPlant, SameSeedGivesSameValuesAndAnotherSeedDiffers) {
    TPlantConfig config = SmallRack();
    config.Seed = 42;
    const TPlant first(config), second(config);
    config.Seed = 43;
    const TPlant other(config);
    // Single values of two seeds may coincide, so one difference anywhere is enough.
    bool differs = false;
    for (uint64_t step : {0ULL, 1ULL, 17ULL, 999ULL, 123456ULL}) {
        for (int channel = 0; channel < 32; ++channel) {
            ASSERT_EQ(first.BinaryInput(channel, step), second.BinaryInput(channel, step));
        }
        for (int channel = 0; channel < 16; ++channel) {
            ASSERT_EQ(first.AnalogInput(channel, step), second.AnalogInput(channel, step));
            differs |= first.AnalogInput(channel, step) != other.AnalogInput(channel, step);
        }
    }
    EXPECT_TRUE(differs) << "the seed must change the noise";
}

TEST(TPlant, OnlyTheConfiguredModulesAreDriven) {
    const TPlant plant(SmallRack());
    EXPECT_EQ(plant.DrivenBinaryChannels(), 32);
    EXPECT_EQ(plant.DrivenAnalogChannels(), 16);
    for (uint64_t step = 0; step < 500; ++step) {
        // Channels 32 and 16 are the first ones past two binary modules of 16 and two analog
        // modules of 8.
        EXPECT_FALSE(plant.BinaryInput(32, step));
        EXPECT_EQ(plant.AnalogInput(16, step), 0);
    }
    // 255 modules would make 4080 binary and 2040 analog channels; both are capped at 256.
    TPlantConfig huge;
    huge.InputModules = 255;
    huge.AnalogModules = 255;
    const TPlant all(huge);
    EXPECT_EQ(all.DrivenBinaryChannels(), 256);
    EXPECT_EQ(all.DrivenAnalogChannels(), 256);
}

TEST(TPlant, WalkingBitOnModuleOneLightsOneLineAtATime) {
    const TPlant plant(SmallRack());
    std::set<int> visited;
    // 16 * 50 / 4 = 200 steps, or four seconds, in which the bit must reach all 16 lines.
    for (uint64_t step = 0; step < 16 * Rate / 4; ++step) {
        int lit = 0, line = -1;
        for (int n = 0; n < 16; ++n) {
            if (plant.BinaryInput(16 + n, step)) {
                ++lit;
                line = n;
            }
        }
        ASSERT_EQ(lit, 1) << "step " << step;
        visited.insert(line);
    }
    EXPECT_EQ(visited.size(), 16u);
}

TEST(TPlant, SquareWavesHaveTheirPeriods) {
    const TPlant plant(SmallRack());
    // Line n of module 0 has a period of 1 + 0.5 n seconds: two toggles per period.
    for (int line = 0; line < 8; ++line) {
        const double period = 1.0 + 0.5 * line;
        const int expected = static_cast<int>(2 * 60.0 / period);
        // Half periods are whole steps, so 1.5 s becomes 0.76 s at 50 Hz: allow 3 %.
        EXPECT_NEAR(CountToggles(plant, line, 60 * Rate), expected, 1 + expected / 33)
            << "line " << line;
    }
}

TEST(TPlant, RandomInputsToggleAtAboutTheSetRate) {
    TPlantConfig config = SmallRack();
    config.ToggleRate = 0.5;
    const TPlant plant(config);
    const int seconds = 400;
    int total = 0;
    for (int line = 8; line < 16; ++line) {
        const int toggles = CountToggles(plant, line, seconds * Rate);
        EXPECT_GT(toggles, 0) << "line " << line;
        total += toggles;
    }
    // 8 channels × 400 s × 0.5/s = 1600 expected toggles.
    EXPECT_NEAR(total, 1600, 240);

    config.ToggleRate = 0.0;
    const TPlant still(config);
    EXPECT_EQ(CountToggles(still, 8, 10 * Rate), 0);
}

TEST(TPlant, LinkDropsPeriodicallyAndTheIndicatorBlinksOnlyWhileUp) {
    TPlantConfig config = SmallRack();
    config.BlinkHz = 1.0;
    config.LinkUpSeconds = 2.0;
    config.LinkDownSeconds = 1.0;
    const TPlant plant(config);
    for (uint64_t step = 0; step < 3 * 3 * Rate; ++step) {
        // A cycle is 150 steps: up for the first 100, down for the other 50. The loop covers three
        // cycles.
        const bool up = step % (3 * Rate) < 2 * Rate;
        ASSERT_EQ(plant.LinkStatus(step), up) << "step " << step;
        if (up) {
            // At 1 Hz the indicator changes every 25 steps and starts lit: step 10 is lit, step 30
            // is dark.
            ASSERT_EQ(plant.LinkIndikator(step), (step / (Rate / 2)) % 2 == 0) << "step " << step;
        } else {
            ASSERT_FALSE(plant.LinkIndikator(step)) << "step " << step;
        }
    }
    // No down time means that the link never drops, and a blink rate of 0 means steadily lit, not
    // dark.
    config.LinkDownSeconds = 0.0;
    config.BlinkHz = 0.0;
    const TPlant steady(config);
    for (uint64_t step = 0; step < 1000; ++step) {
        ASSERT_TRUE(steady.LinkStatus(step));
        ASSERT_TRUE(steady.LinkIndikator(step));
    }
}

TEST(TPlant, AnalogValuesAreWaveformPlusBoundedNoiseOrASaturatingSpike) {
    TPlantConfig config = SmallRack();
    config.Noise = 300;
    config.SpikeRate = 2.0;
    const TPlant noisy(config);
    // Same seed and waveforms but no noise or spikes, so subtracting this plant's value leaves
    // only what those two added.
    config.Noise = 0;
    config.SpikeRate = 0.0;
    const TPlant clean(config);
    int spikes = 0;
    for (int channel = 0; channel < 16; ++channel) {
        std::set<int> values;
        for (uint64_t step = 0; step < 60 * Rate; ++step) {
            const int value = noisy.AnalogInput(channel, step);
            const int diff = value - clean.AnalogInput(channel, step);
            values.insert(clean.AnalogInput(channel, step));
            if (noisy.AnalogSpike(channel, step)) {
                ++spikes;
                // A spike moves the value by 12000 to 20000, and noise shifts that by up to 300,
                // hence 11700 to 20300. Near the ends of the 16-bit range the value is cut off and
                // the difference can be smaller, so a value at either limit passes too.
                const bool railed = value == 32767 || value == -32768;
                ASSERT_TRUE(railed || (std::abs(diff) >= 12000 - 300 && std::abs(diff) <= 20300))
                    << "channel " << channel << " step " << step << " diff " << diff;
            } else {
                ASSERT_LE(std::abs(diff), 300) << "channel " << channel << " step " << step;
            }
        }
        // Two channels of each module are constant, here 2, 5, 10 and 13; their clean value never
        // changes.
        const bool constant = channel % 8 == 2 || channel % 8 == 5;
        EXPECT_EQ(values.size() == 1, constant) << "channel " << channel;
    }
    // 16 channels × 60 s × 2/s = 1920 expected spikes.
    EXPECT_NEAR(spikes, 1920, 200);
}

TEST(TPlant, BipolarChannelsGoNegative) {
    TPlantConfig config = SmallRack();
    config.Noise = 0;
    config.SpikeRate = 0.0;
    const TPlant plant(config);
    // Starting at 0 makes a channel that never goes negative fail the check.
    int lowest = 0;
    for (uint64_t step = 0; step < 20 * Rate; ++step) {
        lowest = std::min<int>(lowest, plant.AnalogInput(8, step));  // module 1, sine
    }
    EXPECT_LT(lowest, -3000);
}
