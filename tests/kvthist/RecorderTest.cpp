#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "FakeStore.h"
#include "tools/kvthist/TRecorder.h"

using kvthist::TNow;
using kvthist::TRecorder;
using Calls = std::vector<std::string>;

namespace {

constexpr auto Live = std::nullopt;

// DI_000 (byte) and AI_00 (analog: deadband 0.5, at least one sample every 10 s).
struct TRig {
    TFakeStore FStore;
    kvthist::THistSettings FSettings = [] {
        kvthist::THistSettings s;
        s.FAnalog.FDeadband = 0.5;
        s.FAnalog.FLongestMs = 10000;
        s.FFlushMs = 1000;
        return s;
    }();
    TRecorder FRecorder{FStore, FSettings};
    TRig() {
        FRecorder.Add("DI_000", false);
        FRecorder.Add("AI_00", true);
    }
    // Wall and monotonic clock apart, so a test sees which one a decision used.
    Calls At(int64_t ms, std::optional<std::string> notLive, double di, double ai,
             int64_t wallOffset = 1000000) {
        double values[] = {di, ai};
        FRecorder.Observe(TNow{ms + wallOffset, ms}, notLive, values);
        return FStore.Take();
    }
};

}  // namespace

TEST(Recorder, BinariesOnEveryChangeAnalogsByDeadband) {
    TRig rig;
    EXPECT_EQ(rig.At(0, Live, 0, 10.0), (Calls{"DI_000@1000000=0", "AI_00@1000000=10"}));
    EXPECT_EQ(rig.At(100, Live, 0, 10.4), Calls{}) << "inside the deadband";
    EXPECT_EQ(rig.At(200, Live, 1, 10.49), Calls{"DI_000@1000200=1"});
    // Measured from the last value recorded, so a slow drift is not lost.
    EXPECT_EQ(rig.At(300, Live, 1, 10.5), Calls{"AI_00@1000300=10.5"});
    EXPECT_EQ(rig.At(400, Live, 1, 9.9), Calls{"AI_00@1000400=9.9"});
    EXPECT_EQ(rig.At(500, Live, 1, std::nan("")), Calls{}) << "a text that is no number";
}

TEST(Recorder, LongestIntervalRunsOnTheMonotonicClock) {
    TRig rig;
    rig.At(0, Live, 0, 10.0);
    EXPECT_EQ(rig.At(9999, Live, 0, 10.1), Calls{});
    // The wall clock stepped back an hour: the interval still counts monotonic time.
    EXPECT_EQ(rig.At(10000, Live, 0, 10.1, -3600000), Calls{"AI_00@-3590000=10.1"});
    EXPECT_EQ(rig.At(15000, Live, 0, 10.1), Calls{});
    EXPECT_EQ(*rig.FRecorder.NextDeadlineMs(), 1000) << "the overdue flush comes first";
    rig.FRecorder.Flush(TNow{0, 15000});
    EXPECT_EQ(*rig.FRecorder.NextDeadlineMs(), 20000);
}

TEST(Recorder, GapsCarryTheirReasonAndLiveAgainRecordsEverything) {
    TRig rig;
    EXPECT_EQ(rig.At(0, std::string("indicator not yet seen blinking"), 0, 10),
              Calls{"gap@1000000 indicator not yet seen blinking"});
    EXPECT_EQ(rig.At(500, Live, 0, 10),
              (Calls{"end@1000500", "DI_000@1000500=0", "AI_00@1000500=10"}));
    EXPECT_EQ(rig.At(1000, std::string("driver gone"), 1, 20), Calls{"gap@1001000 driver gone"});
    EXPECT_EQ(rig.At(1500, std::string("driver gone"), 0, 30), Calls{})
        << "nothing is recorded while not live";
    EXPECT_EQ(rig.At(2000, std::string("link down"), 0, 30),
              (Calls{"end@1002000", "gap@1002000 link down"}));
    EXPECT_FALSE(rig.FRecorder.NextDeadlineMs() && *rig.FRecorder.NextDeadlineMs() > 3000)
        << "no longest interval runs while not live";
    EXPECT_EQ(rig.At(3000, Live, 0, 10),
              (Calls{"end@1003000", "DI_000@1003000=0", "AI_00@1003000=10"}))
        << "every value once, even unchanged";
}

TEST(Recorder, FlushWaitsItsTurnAndAFailedOneIsRetried) {
    TRig rig;
    rig.At(0, Live, 0, 10);
    EXPECT_EQ(rig.FRecorder.Flush(TNow{0, 999}), std::nullopt);
    EXPECT_EQ(rig.FStore.FFlushes, 0);
    rig.FStore.FFailFlush = true;
    EXPECT_EQ(rig.FRecorder.Flush(TNow{0, 1000}), std::optional<std::string>("disk full"));
    rig.FStore.FFailFlush = false;
    EXPECT_EQ(rig.FRecorder.Flush(TNow{0, 1500}), std::nullopt);
    EXPECT_EQ(rig.FStore.FFlushes, 0) << "the next try waits for the interval too";
    EXPECT_EQ(rig.FRecorder.Flush(TNow{0, 2000}), std::nullopt);
    EXPECT_EQ(rig.FStore.FFlushes, 1);
    EXPECT_EQ(rig.FRecorder.Flush(TNow{0, 5000}), std::nullopt);
    EXPECT_EQ(rig.FStore.FFlushes, 1) << "nothing new to write";
    rig.At(5000, Live, 1, 10);
    EXPECT_EQ(rig.FRecorder.Flush(TNow{0, 5001}, true), std::nullopt);
    EXPECT_EQ(rig.FStore.FFlushes, 2) << "forced at the end";
}
