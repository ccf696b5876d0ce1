#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "KVTSh.h"
#include "tools/kvthist/TTruth.h"

using kvthist::TLinkReading;
using kvthist::TTruth;

TEST(Truth, LiveOnlyWithLeaseLinkAndABlinkingIndicator) {
    struct Step {
        int64_t FMs;
        TLinkReading FReading;
        const char* FVerdict;  // nullptr: live
    } steps[] = {
        {0, {KVTSH_DRIVER_PRESENT, 1, 1}, "indicator not yet seen blinking"},
        {400, {KVTSH_DRIVER_PRESENT, 1, 1}, "indicator not yet seen blinking"},
        {500, {KVTSH_DRIVER_PRESENT, 1, 0}, nullptr},
        {3500, {KVTSH_DRIVER_PRESENT, 1, 0}, nullptr},
        {3501, {KVTSH_DRIVER_PRESENT, 1, 0}, "indicator standing still"},
        {3600, {KVTSH_DRIVER_PRESENT, 1, 1}, nullptr},
        {3700, {KVTSH_DRIVER_PRESENT, 0, 0}, "link down"},
        {3800, {KVTSH_DRIVER_GONE, 1, 1}, "driver gone"},
        {3900, {KVTSH_DRIVER_NEVER, 1, 0}, nullptr},
        {4000, {KVTSH_E_STALE, 1, 1}, "registry lost"},
    };
    TTruth truth(3000);
    for (const Step& step : steps) {
        std::optional<std::string> verdict = truth.Judge(step.FReading, step.FMs);
        if (step.FVerdict) {
            EXPECT_EQ(verdict, std::optional<std::string>(step.FVerdict)) << step.FMs;
        } else {
            EXPECT_EQ(verdict, std::nullopt) << step.FMs;
        }
    }
    EXPECT_EQ(truth.NextDeadlineMs(), std::optional<int64_t>(4000 + 3000 + 1));
}
