// The refresh passes, called directly on a built form with the workers stopped.
#include <gtest/gtest.h>

#include "iod_spoj/TConnectControl.h"
#include "iod_u/TIOBlock.h"
#include "iod_u/TPel.h"
#include "iod_u/TThreadStav.h"
#include "platform/widgets/Colors.h"
#include "tests/live/LiveRig.h"

using iod_u::LastRelayState;

namespace {

// The constructor stops the workers first and then marks the link as up, so the passes a test
// calls are the ones that paint lamps with the link up.
class PassTest : public testing::Test {
  protected:
    explicit PassTest(LiveRig::TConfig config = {}) : FRig(config) {
        FRig.StopWorkers();
        LiveRig::Write("KVTConnectStatus", 1);
    }

    iod_u::TIOBlock& In(int m) { return *FRig.Form().InputBlocks[m]; }
    iod_u::TIOBlock& Out(int m) { return *FRig.Form().OutputBlocks[m]; }

    // A block has 16 lamps; the index in the message tells which of them differs.
    void ExpectAll(iod_u::TIOBlock& block, const std::string& colour) {
        for (int i = 0; i < 16; ++i) {
            EXPECT_EQ(ColourOf(block.FLamps[i]), colour) << "lamp " << i;
        }
    }

    LiveRig FRig;
};

// Lit lamps, a yellow FWDLamp and a stored relay state of 7 make any effect of the pass visible.
// With the link down, both panels at index 0 turn gray whichever thread runs, and the 7 survives
// because the relay byte, set to 1, is not read.
TEST_F(PassTest, LinkDownGraysBothPanelsAtTheIndexAndReadsNothingElse) {
    for (auto* block : {&In(0), &Out(0)}) {
        for (auto* lamp : block->FLamps) {
            lamp->SetColor(platform::clRed);
        }
    }
    Out(0).FWDLamp->SetColor(platform::clYellow);
    LiveRig::Write("KVTConnectStatus", 0);
    LiveRig::Write("KVTGetOutputRelay", 1);
    LastRelayState = 7;

    // The input thread runs first, then the output thread; each must get by with a single registry
    // read.
    for (bool output : {false, true}) {
        iod_u::TThreadStav& thread = *(output ? Out(0) : In(0)).FThread;
        const uint64_t before = LiveRig::Reads();
        thread.UpdateLamps();
        EXPECT_EQ(LiveRig::Reads() - before, 1u) << "only the link status is read";
        ExpectAll(In(0), "gray");
        ExpectAll(Out(0), "gray");
        EXPECT_EQ(ColourOf(Out(0).FWDLamp), "gray");
        EXPECT_EQ(LastRelayState, 7);
    }
}

// The output byte is masked with the relay state stored before the pass: 0x80 & 0x80 is non-zero
// and gives red, 0x80 & 1 is 0 and gives gray. Channel 17 is lamp 1 of module 1.
TEST_F(PassTest, OutputLampIsTheBitwiseAndWithThePreviousRelayState) {
    struct Case {
        uint8_t output, relayBefore;
        const char* colour;
    };
    const Case cases[] = {{1, 0, "gray"}, {2, 1, "gray"},      {1, 1, "red"},    {0, 1, "gray"},
                          {3, 2, "red"},  {0x80, 0x80, "red"}, {0x80, 1, "gray"}};
    for (const Case& c : cases) {
        LiveRig::Write("DO_017", c.output);
        // 0x40 shares no bit with the red cases {1, 1} and {3, 2}, so those lamps would be gray if
        // the pass used the value it has just read.
        LiveRig::Write("KVTGetOutputRelay", 0x40);
        LastRelayState = c.relayBefore;
        Out(1).FThread->UpdateLamps();
        EXPECT_EQ(ColourOf(Out(1).FLamps[1]), c.colour)
            << "output " << int(c.output) << " relay " << int(c.relayBefore);
        EXPECT_EQ(LastRelayState, 0x40);
    }
}

// Relay state reaches the output lamps one pass late: the first pass masks with the initial 0 and
// stores 1, the second masks with 1 and lights all 16. FWDLamp uses the fresh value and is yellow
// at once.
TEST_F(PassTest, FirstOutputPassShowsAllGrayThenTheRelayStateCounts) {
    for (int n = 0; n < 16; ++n) {
        LiveRig::Write(Channel("DO_", n, 3), 1);
    }
    LiveRig::Write("KVTGetOutputRelay", 1);
    Out(0).FThread->UpdateLamps();
    ExpectAll(Out(0), "gray");
    EXPECT_EQ(ColourOf(Out(0).FWDLamp), "yellow");
    Out(0).FThread->UpdateLamps();
    ExpectAll(Out(0), "red");
}

// Panel 1 stores 0 in the shared state after panel 0 has shown 1; panel 0 keeps its yellow FWDLamp
// until its own next pass.
TEST_F(PassTest, WDLampShowsTheRelayEachPanelReadItself) {
    LiveRig::Write("KVTGetOutputRelay", 1);
    Out(0).FThread->UpdateLamps();
    LiveRig::Write("KVTGetOutputRelay", 0);
    Out(1).FThread->UpdateLamps();
    EXPECT_EQ(ColourOf(Out(0).FWDLamp), "yellow");
    EXPECT_EQ(ColourOf(Out(1).FWDLamp), "gray");
    EXPECT_EQ(LastRelayState, 0);
}

// Values without the lowest bit, such as 2 and 0x80, must light the lamp as well, and the lamp
// next to it must stay gray.
TEST_F(PassTest, InputLampIsRedForAnyNonZeroByte) {
    const std::pair<uint8_t, const char*> cases[] = {
        {0, "gray"}, {1, "red"}, {2, "red"}, {0x80, "red"}, {0xFF, "red"}};
    for (const auto& [value, colour] : cases) {
        LiveRig::Write("DI_005", value);
        In(0).FThread->UpdateLamps();
        EXPECT_EQ(ColourOf(In(0).FLamps[5]), colour) << int(value);
        EXPECT_EQ(ColourOf(In(0).FLamps[4]), "gray");
    }
}

// A zero status decides the colour alone and saves the second read; with any other status, the
// indicator chooses between yellow and gray.
TEST_F(PassTest, ConnectLampShowsStatusThenIndicator) {
    struct Case {
        uint8_t status, indicator;
        const char* colour;
    };
    const Case cases[] = {
        {0, 1, "red"}, {0, 0, "red"}, {1, 1, "yellow"}, {1, 0, "gray"}, {5, 0x10, "yellow"}};
    auto* monitor = iod_spoj::ConnectControl.load();
    ASSERT_NE(monitor, nullptr);
    for (const Case& c : cases) {
        LiveRig::Write("KVTConnectStatus", c.status);
        LiveRig::Write("KVTConnectIndikator", c.indicator);
        const uint64_t before = LiveRig::Reads();
        monitor->UpdateLamp();
        EXPECT_EQ(ColourOf(iod_u::LinkPanel->FConnectLamp), c.colour)
            << int(c.status) << "/" << int(c.indicator);
        EXPECT_EQ(LiveRig::Reads() - before, c.status == 0 ? 1u : 2u);
    }
}

// One pass that sees the link up restarts the 2 second count. The second outage starts at 1700 ms,
// so 3600 ms is 1.9 s into it and 3700 ms is exactly 2.0 s, where the limit is reached.
TEST_F(PassTest, LinkDownForTheLossTimeWithoutABreakInterrupts) {
    iod_spoj::TConnectControl monitor(nullptr, 2);
    monitor.Terminate();
    const auto t0 = std::chrono::steady_clock::now();
    using std::chrono::milliseconds;
    LiveRig::Write("KVTConnectStatus", 0);
    monitor.UpdateLampAt(t0);
    monitor.UpdateLampAt(t0 + milliseconds(1500));
    LiveRig::Write("KVTConnectStatus", 1);  // a break starts the count again
    monitor.UpdateLampAt(t0 + milliseconds(1600));
    LiveRig::Write("KVTConnectStatus", 0);
    monitor.UpdateLampAt(t0 + milliseconds(1700));
    monitor.UpdateLampAt(t0 + milliseconds(3600));
    EXPECT_FALSE(monitor.Interrupted());
    monitor.UpdateLampAt(t0 + milliseconds(3700));
    EXPECT_TRUE(monitor.Interrupted());

    // Zero seconds means no limit: 24 hours of outage do not interrupt.
    iod_spoj::TConnectControl off(nullptr, 0);
    off.Terminate();
    off.UpdateLampAt(t0);
    off.UpdateLampAt(t0 + std::chrono::hours(24));
    EXPECT_FALSE(off.Interrupted());
}

class WideRackPassTest : public PassTest {
  protected:
    WideRackPassTest() : PassTest({.Inputs = 16, .Outputs = 1}) {}
};

// Channel numbers run on across modules, 16 to each: 15 * 16 = 240 is the first lamp and 255 the
// last. DI_239 lies just below the range and must not light anything here.
TEST_F(WideRackPassTest, ModuleFifteenShowsChannels240To255) {
    LiveRig::Write("DI_240", 1);
    LiveRig::Write("DI_255", 1);
    LiveRig::Write("DI_239", 1);
    In(15).FThread->UpdateLamps();
    EXPECT_EQ(ColourOf(In(15).FLamps[0]), "red");
    EXPECT_EQ(ColourOf(In(15).FLamps[15]), "red");
    EXPECT_EQ(ColourOf(In(15).FLamps[1]), "gray");
}

// With the workers running, no pass is called by hand; pumping events lets their updates reach the
// lamps. The connect lamp ends gray because the status is 1 and the indicator was cleared to 0.
TEST(LiveTest, ARegistryChangeShowsOnItsLampWhileTheWorkersRun) {
    LiveRig rig({});
    LiveRig::Write("KVTConnectStatus", 1);
    LiveRig::Write("KVTGetOutputRelay", 1);
    auto* input = rig.Form().InputBlocks[0]->FLamps[3];
    auto* output = rig.Form().OutputBlocks[1]->FLamps[2];
    ASSERT_TRUE(PumpUntil([&] { return ColourOf(input) == "gray"; }));
    LiveRig::Write("DI_003", 1);
    LiveRig::Write("DO_018", 1);
    EXPECT_TRUE(PumpUntil([&] { return ColourOf(input) == "red"; }));
    EXPECT_TRUE(PumpUntil([&] { return ColourOf(output) == "red"; }));
    EXPECT_TRUE(PumpUntil([&] { return ColourOf(iod_u::LinkPanel->FConnectLamp) == "gray"; }));
    LiveRig::Write("DI_003", 0);
    EXPECT_TRUE(PumpUntil([&] { return ColourOf(input) == "gray"; }));
}

// A refresh thread has to hold back its passes while ConnectControl is null. The workers are
// stopped first so that they cannot repaint the lamp, and the shutdown is then lifted for the one
// new thread.
TEST(LiveTest, NoPassRunsBeforeTheMonitorExists) {
    LiveRig rig({});
    rig.StopWorkers();
    platform::TThread::ResetShutdownForTests();
    LiveRig::Write("KVTConnectStatus", 1);
    LiveRig::Write("DI_001", 1);
    auto* saved = iod_spoj::ConnectControl.exchange(nullptr);
    auto* lamp = rig.Form().InputBlocks[0]->FLamps[1];
    lamp->SetColor(platform::clBlue);
    {
        iod_u::TThreadStav thread(0, false);
        // Nothing can end this wait early, so the thread gets the whole interval in which to paint
        // wrongly; blue shows that it did not.
        PumpUntil([] { return false; }, 150);
        EXPECT_EQ(ColourOf(lamp), "blue");
        // The saved monitor goes back while the thread is still alive, and the same thread must
        // now turn the lamp red.
        iod_spoj::ConnectControl = saved;
        EXPECT_TRUE(PumpUntil([&] { return ColourOf(lamp) == "red"; }));
    }
}

}  // namespace
