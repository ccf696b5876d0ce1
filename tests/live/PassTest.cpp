// The refresh passes, called directly on a built form with the workers stopped.
#include <gtest/gtest.h>

#include <functional>

#include "iod_spoj/TConnectControl.h"
#include "iod_u/TIOBlock.h"
#include "iod_u/TPel.h"
#include "iod_u/TThreadStav.h"
#include "platform/widgets/Colors.h"
#include "tests/live/LiveRig.h"

using iod_u::LastRelayState;

namespace {

using namespace std::chrono_literals;

// Gives each test a built form whose lamps change when the test itself calls a pass. The link
// status is written after the workers have stopped, so no worker pass sees the link up, and a test
// starts with the link up and the other registry values cleared.
class PassTest : public testing::Test {
  protected:
    explicit PassTest(TLiveRig::TConfig config = {}) : FRig(config) {
        FRig.StopWorkers();
        TLiveRig::Write("KVTConnectStatus", 1);
    }

    iod_u::TIOBlock& In(int m) { return *FRig.Form().InputBlocks[m]; }
    iod_u::TIOBlock& Out(int m) { return *FRig.Form().OutputBlocks[m]; }

    void ExpectAll(iod_u::TIOBlock& block, const std::string& colour) {
        for (int i = 0; i < 16; ++i) {
            EXPECT_EQ(ColourOf(block.FLamps[i]), colour) << "lamp " << i;
        }
    }

    TLiveRig FRig;
};

// Both panels at index 0 start lit, so gray afterwards must come from the pass. The test covers
// the input thread and the output thread, since either one has to gray the panel of the other kind
// as well as its own.
TEST_F(PassTest, LinkDownGraysBothPanelsAtTheIndexAndReadsNothingElse) {
    for (auto* block : {&In(0), &Out(0)}) {
        for (auto* lamp : block->FLamps) {
            lamp->SetColor(platform::clRed);
        }
    }
    Out(0).FWDLamp->SetColor(platform::clYellow);
    TLiveRig::Write("KVTConnectStatus", 0);
    // The relay byte and the stored state differ on purpose: a pass that went on to read the relay
    // would replace 7 with 1.
    TLiveRig::Write("KVTGetOutputRelay", 1);
    LastRelayState = 7;

    for (bool output : {false, true}) {
        iod_u::TThreadStav& thread = *(output ? Out(0) : In(0)).FThread;
        const uint64_t before = TLiveRig::Reads();
        thread.UpdateLamps();
        // The counter covers the whole registry, so a difference of 1 means that the pass stopped
        // after reading the link status.
        EXPECT_EQ(TLiveRig::Reads() - before, 1u) << "only the link status is read";
        ExpectAll(In(0), "gray");
        ExpectAll(Out(0), "gray");
        EXPECT_EQ(ColourOf(Out(0).FWDLamp), "gray");
        EXPECT_EQ(LastRelayState, 7);
    }
}

// A lamp is red when the output byte and the relay state left by the previous pass share a bit: 3
// & 2 is 2, so red; 2 & 1 is 0, so gray, although both bytes are non-zero. DO_017 is module 1,
// lamp 1, because 17 = 16 + 1.
TEST_F(PassTest, OutputLampIsTheBitwiseAndWithThePreviousRelayState) {
    struct Case {
        uint8_t output, relayBefore;
        const char* colour;
    };
    const Case cases[] = {{1, 0, "gray"}, {2, 1, "gray"},      {1, 1, "red"},    {0, 1, "gray"},
                          {3, 2, "red"},  {0x80, 0x80, "red"}, {0x80, 1, "gray"}};
    for (const Case& c : cases) {
        TLiveRig::Write("DO_017", c.output);
        // The pass reads 0x40 but keeps it for the next one. In the case {1, 1}, masking with the
        // fresh value would give 1 & 0x40 = 0 and a gray lamp, while red is expected.
        TLiveRig::Write("KVTGetOutputRelay", 0x40);
        LastRelayState = c.relayBefore;
        Out(1).FThread->UpdateLamps();
        EXPECT_EQ(ColourOf(Out(1).FLamps[1]), c.colour)
            << "output " << int(c.output) << " relay " << int(c.relayBefore);
        EXPECT_EQ(LastRelayState, 0x40);
    }
}

// The rig sets the stored relay state to 0, so the first pass computes 1 & 0 and shows gray, then
// stores the 1 it read. The second computes 1 & 1 and shows red. FWDLamp follows the value just
// read, which is why it is yellow one pass earlier than the output lamps.
TEST_F(PassTest, FirstOutputPassShowsAllGrayThenTheRelayStateCounts) {
    for (int n = 0; n < 16; ++n) {
        TLiveRig::Write(Channel("DO_", n, 3), 1);
    }
    TLiveRig::Write("KVTGetOutputRelay", 1);
    Out(0).FThread->UpdateLamps();
    ExpectAll(Out(0), "gray");
    EXPECT_EQ(ColourOf(Out(0).FWDLamp), "yellow");
    Out(0).FThread->UpdateLamps();
    ExpectAll(Out(0), "red");
}

// The stored relay state is shared by the output panels, but FWDLamp is not repainted from it:
// panel 0 stays yellow after panel 1 has read 0 and stored it.
TEST_F(PassTest, WDLampShowsTheRelayEachPanelReadItself) {
    TLiveRig::Write("KVTGetOutputRelay", 1);
    Out(0).FThread->UpdateLamps();
    TLiveRig::Write("KVTGetOutputRelay", 0);
    Out(1).FThread->UpdateLamps();
    EXPECT_EQ(ColourOf(Out(0).FWDLamp), "yellow");
    EXPECT_EQ(ColourOf(Out(1).FWDLamp), "gray");
    EXPECT_EQ(LastRelayState, 0);
}

// The whole byte counts, not its lowest bit: 2 and 0x80 light the lamp too. The neighbouring lamp
// is checked to catch a channel that is off by one.
TEST_F(PassTest, InputLampIsRedForAnyNonZeroByte) {
    const std::pair<uint8_t, const char*> cases[] = {
        {0, "gray"}, {1, "red"}, {2, "red"}, {0x80, "red"}, {0xFF, "red"}};
    for (const auto& [value, colour] : cases) {
        TLiveRig::Write("DI_005", value);
        In(0).FThread->UpdateLamps();
        EXPECT_EQ(ColourOf(In(0).FLamps[5]), colour) << int(value);
        EXPECT_EQ(ColourOf(In(0).FLamps[4]), "gray");
    }
}

// Status 0 gives red whatever the indicator holds, and the indicator is then not read, hence one
// read instead of two. The pair {5, 0x10} shows that any non-zero value counts in both places.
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
        TLiveRig::Write("KVTConnectStatus", c.status);
        TLiveRig::Write("KVTConnectIndikator", c.indicator);
        const uint64_t before = TLiveRig::Reads();
        monitor->UpdateLamp();
        EXPECT_EQ(ColourOf(iod_u::LinkPanel->FConnectLamp), c.colour)
            << int(c.status) << "/" << int(c.indicator);
        EXPECT_EQ(TLiveRig::Reads() - before, c.status == 0 ? 1u : 2u);
    }
}

// The loss time is 2 seconds, and the times are passed in, so the test does not wait. The link
// goes down at 0, is seen up at 1600 ms and goes down again at 1700 ms. At 3600 ms the second
// outage has lasted 1.9 s, which is not enough; at 3700 ms it is exactly 2.0 s, and that already
// interrupts. Without the restart, 3600 ms would count as 3.6 s.
TEST_F(PassTest, LinkDownForTheLossTimeWithoutABreakInterrupts) {
    iod_spoj::TConnectControl monitor(nullptr, 2);
    monitor.Terminate();
    const auto t0 = std::chrono::steady_clock::now();
    using std::chrono::milliseconds;
    TLiveRig::Write("KVTConnectStatus", 0);
    monitor.UpdateLampAt(t0);
    monitor.UpdateLampAt(t0 + milliseconds(1500));
    TLiveRig::Write("KVTConnectStatus", 1);  // a break starts the count again
    monitor.UpdateLampAt(t0 + milliseconds(1600));
    TLiveRig::Write("KVTConnectStatus", 0);
    monitor.UpdateLampAt(t0 + milliseconds(1700));
    monitor.UpdateLampAt(t0 + milliseconds(3600));
    EXPECT_FALSE(monitor.Interrupted());
    monitor.UpdateLampAt(t0 + milliseconds(3700));
    EXPECT_TRUE(monitor.Interrupted());

    // A loss time of 0 switches the interruption off, so even a day with the link down leaves the
    // flag unset.
    iod_spoj::TConnectControl off(nullptr, 0);
    off.Terminate();
    off.UpdateLampAt(t0);
    off.UpdateLampAt(t0 + std::chrono::hours(24));
    EXPECT_FALSE(off.Interrupted());
}

// The workers hand a pass to the GUI thread only when it would change something; each case is
// a step of one sequence, with whether the next pass of that thread is needed.
TEST_F(PassTest, APassIsNeededExactlyWhenItWouldChangeALampOrTheRelayState) {
    // The output thread under test belongs to module 1, which leaves Out(0) free to act as the
    // other thread: it shares index 0 with the input panel, and the stored relay state with
    // Out(1).
    iod_u::TThreadStav& in = *In(0).FThread;
    iod_u::TThreadStav& out = *Out(1).FThread;
    EXPECT_TRUE(in.PassIsNeeded()) << "nothing shown yet";
    in.UpdateLamps();
    EXPECT_FALSE(in.PassIsNeeded());

    struct Step {
        const char* what;
        std::function<void()> change;
        iod_u::TThreadStav* thread;
        bool needed;
    };
    // The order matters, as each step starts from the registry and lamps the previous one left. A
    // change from 1 to 2 needs no pass because the lamp stays red, while a link that is down keeps
    // asking for passes even after the lamps are gray.
    const Step steps[] = {
        {"input set", [] { TLiveRig::Write("DI_003", 1); }, &in, true},
        {"input pass", [&] { in.UpdateLamps(); }, &in, false},
        {"input still non-zero", [] { TLiveRig::Write("DI_003", 2); }, &in, false},
        {"link down", [] { TLiveRig::Write("KVTConnectStatus", 0); }, &in, true},
        {"pass while down", [&] { in.UpdateLamps(); }, &in, true},
        {"link up, pass",
         [&] {
             TLiveRig::Write("KVTConnectStatus", 1);
             in.UpdateLamps();
         },
         &in, false},
        {"the output thread at the index grays this panel",
         [&] {
             // The link is up again before the check, so the input bytes equal those of the last
             // input pass. The need has to be found from the grayed lamp, not from a changed
             // reading.
             TLiveRig::Write("KVTConnectStatus", 0);
             Out(0).FThread->UpdateLamps();
             TLiveRig::Write("KVTConnectStatus", 1);
         },
         &in, true},
        {"input pass after the gray-out", [&] { in.UpdateLamps(); }, &in, false},
        {"output pass, relay on",
         [&] {
             TLiveRig::Write("DO_017", 1);
             TLiveRig::Write("KVTGetOutputRelay", 1);
             // Setting the stored state to match the relay lets one pass settle everything: 1 & 1
             // lights the lamp, and the state stored is the same 1. When the relay then drops to
             // 0, two passes are needed: the first still masks with 1 and stores 0, the second
             // masks with 0 and turns the lamp gray.
             LastRelayState = 1;
             out.UpdateLamps();
         },
         &out, false},
        {"relay off: the pass would store it", [] { TLiveRig::Write("KVTGetOutputRelay", 0); },
         &out, true},
        {"pass stores it, lamps still from the relay on", [&] { out.UpdateLamps(); }, &out, true},
        {"pass shows the lamps from the relay off", [&] { out.UpdateLamps(); }, &out, false},
        {"another output pass stores a new relay state",
         [&] {
             // Module 1 has not run here, but the shared state is now 1, so its next pass would
             // compute 1 & 1 and light the lamp that is still gray.
             TLiveRig::Write("KVTGetOutputRelay", 1);
             Out(0).FThread->UpdateLamps();
         },
         &out, true},
    };
    for (const Step& step : steps) {
        step.change();
        EXPECT_EQ(step.thread->PassIsNeeded(), step.needed) << step.what;
    }
    // DI_003 still holds 2, so the input lamp is red. The last step made a pass of module 1
    // necessary without running it, so its lamp is still gray.
    EXPECT_EQ(ColourOf(In(0).FLamps[3]), "red");
    EXPECT_EQ(ColourOf(Out(1).FLamps[1]), "gray");
}

// The decision goes by the colour to be shown: 1 and 2 both mean yellow, so going from one to the
// other needs no pass. With the link down a pass is needed each time, because the passes measure
// the outage.
TEST_F(PassTest, AMonitorPassIsNeededWhileTheLinkIsDownOrTheIndicatorChanged) {
    auto* monitor = iod_spoj::ConnectControl.load();
    ASSERT_NE(monitor, nullptr);
    TLiveRig::Write("KVTConnectIndikator", 1);
    monitor->UpdateLamp();
    EXPECT_FALSE(monitor->PassIsNeeded());
    TLiveRig::Write("KVTConnectIndikator", 2);
    EXPECT_FALSE(monitor->PassIsNeeded()) << "still yellow";
    TLiveRig::Write("KVTConnectIndikator", 0);
    EXPECT_TRUE(monitor->PassIsNeeded());
    monitor->UpdateLamp();
    EXPECT_FALSE(monitor->PassIsNeeded());
    TLiveRig::Write("KVTConnectStatus", 0);
    EXPECT_TRUE(monitor->PassIsNeeded());
    monitor->UpdateLamp();
    EXPECT_TRUE(monitor->PassIsNeeded()) << "the loss count goes on while the link is down";
    TLiveRig::Write("KVTConnectStatus", 1);
    EXPECT_TRUE(monitor->PassIsNeeded()) << "the lamp is red";
}

class WideRackPassTest : public PassTest {
  protected:
    WideRackPassTest() : PassTest({.Inputs = 16, .Outputs = 1}) {}
};

// A module covers 16 channels, so module 15 starts at 15 * 16 = 240. DI_239 belongs to the module
// before it and is set to show that it does not spill over; lamp 1 is DI_241, which was not set.
TEST_F(WideRackPassTest, ModuleFifteenShowsChannels240To255) {
    TLiveRig::Write("DI_240", 1);
    TLiveRig::Write("DI_255", 1);
    TLiveRig::Write("DI_239", 1);
    In(15).FThread->UpdateLamps();
    EXPECT_EQ(ColourOf(In(15).FLamps[0]), "red");
    EXPECT_EQ(ColourOf(In(15).FLamps[15]), "red");
    EXPECT_EQ(ColourOf(In(15).FLamps[1]), "gray");
}

// Here the workers keep running, so the test changes the registry and pumps events until their
// passes reach the lamps. DO_018 is module 1, lamp 2.
TEST(LiveTest, ARegistryChangeShowsOnItsLampWhileTheWorkersRun) {
    TLiveRig rig({});
    TLiveRig::Write("KVTConnectStatus", 1);
    TLiveRig::Write("KVTGetOutputRelay", 1);
    auto* input = rig.Form().InputBlocks[0]->FLamps[3];
    auto* output = rig.Form().OutputBlocks[1]->FLamps[2];
    // Seeing gray first ties the later red to the write of DI_003.
    ASSERT_TRUE(PumpUntil([&] { return ColourOf(input) == "gray"; }));
    TLiveRig::Write("DI_003", 1);
    TLiveRig::Write("DO_018", 1);
    EXPECT_TRUE(PumpUntil([&] { return ColourOf(input) == "red"; }));
    EXPECT_TRUE(PumpUntil([&] { return ColourOf(output) == "red"; }));
    EXPECT_TRUE(PumpUntil([&] { return ColourOf(iod_u::LinkPanel->FConnectLamp) == "gray"; }));
    TLiveRig::Write("DI_003", 0);
    EXPECT_TRUE(PumpUntil([&] { return ColourOf(input) == "gray"; }));
}

TEST(LiveTest, NoPassRunsBeforeTheMonitorExists) {
    TLiveRig rig({});
    rig.StopWorkers();
    // The shutdown has to be lifted, or the thread created below could not run.
    platform::TThread::ResetShutdownForTests();
    TLiveRig::Write("KVTConnectStatus", 1);
    TLiveRig::Write("DI_001", 1);
    // A null pointer recreates the time before the monitor is there. Blue is a colour the passes
    // do not show, so any early pass would be visible.
    auto* saved = iod_spoj::ConnectControl.exchange(nullptr);
    auto* lamp = rig.Form().InputBlocks[0]->FLamps[1];
    lamp->SetColor(platform::clBlue);
    {
        iod_u::TThreadStav thread(0, false);
        // The condition is never true, so this pumps events for the full 150 ms and gives a
        // premature pass the time to show up.
        PumpUntil([] { return false; }, 150ms);
        EXPECT_EQ(ColourOf(lamp), "blue");
        // Putting the monitor back releases the waiting thread, whose pass then shows DI_001. The
        // inner block ends the thread while the form it paints still exists.
        iod_spoj::ConnectControl = saved;
        EXPECT_TRUE(PumpUntil([&] { return ColourOf(lamp) == "red"; }));
    }
}

}  // namespace

// One thread's link-down pass grays the other panel at its index; once the link is back, that
// panel's own thread must restore it although its readings never changed.
TEST(LiveTest, LampsComeBackAfterALinkDropWhileTheWorkersRun) {
    TLiveRig rig({});
    TLiveRig::Write("KVTConnectStatus", 1);
    TLiveRig::Write("KVTGetOutputRelay", 1);
    TLiveRig::Write("DI_002", 1);
    TLiveRig::Write("DO_002", 1);
    auto* input = rig.Form().InputBlocks[0]->FLamps[2];
    auto* output = rig.Form().OutputBlocks[0]->FLamps[2];
    auto* wd = rig.Form().OutputBlocks[0]->FWDLamp;
    // The three lamps are compared together, so a wait ends when they all match at one moment, not
    // one after another.
    const auto all = [&](const char* i, const char* o, const char* w) {
        return ColourOf(input) == i && ColourOf(output) == o && ColourOf(wd) == w;
    };
    ASSERT_TRUE(PumpUntil([&] { return all("red", "red", "yellow"); }));
    // The drop is repeated because the threads may take their passes in a different order each
    // time, and either can gray the other's panel last.
    for (int drop = 0; drop < 3; ++drop) {
        TLiveRig::Write("KVTConnectStatus", 0);
        EXPECT_TRUE(PumpUntil([&] { return all("gray", "gray", "gray"); })) << drop;
        TLiveRig::Write("KVTConnectStatus", 1);
        EXPECT_TRUE(PumpUntil([&] { return all("red", "red", "yellow"); })) << drop;
    }
}
