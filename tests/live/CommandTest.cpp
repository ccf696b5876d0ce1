// Operator commands through real mouse events on the widgets.
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <utility>

#include "Global/Switches.h"
#include "iod_u/TIOBlock.h"
#include "iod_u/TThreadStav.h"
#include "platform/Sleep.h"
#include "platform/Tone.h"
#include "tests/live/LiveRig.h"

using Lines = std::vector<std::string>;
using Tones = std::vector<std::pair<int, int>>;

namespace {

// Sends mouse events to the real form and checks the log, the registry, the tones and the waits.
// Tones and sleeps are recorded through hooks.
class CommandTest : public testing::Test {
  protected:
    explicit CommandTest(TLiveRig::TConfig config = {}) : FRig(config) {
        // The passes would write nothing, but keep the registry to the test alone.
        FRig.StopWorkers();
        platform::SetToneSink([this](int f, int ms) { FTones.emplace_back(f, ms); });
        platform::SetSleepHook([this](std::chrono::milliseconds ms) { FSleeps.push_back(ms); });
        // Marked last, so that LogSince leaves out what was logged while the rig was set up.
        FRig.MarkLog();
    }
    ~CommandTest() override {
        // Both hooks capture this, so they must be gone before the fixture is.
        platform::SetToneSink({});
        platform::SetSleepHook({});
    }

    platform::TPanel* OutLamp(int channel) {
        // Sixteen lamps to a block: channel 17 is lamp 1 of block 1.
        return FRig.Form().OutputBlocks[channel / 16]->FLamps[channel % 16];
    }

    TLiveRig FRig;
    Tones FTones;
    std::vector<std::chrono::milliseconds> FSleeps;
};

TEST_F(CommandTest, PressingAnOutputLampSwitchesItWithThreeLogLines) {
    QTest::mousePress(OutLamp(17), Qt::LeftButton);
    // The value before, the action and the value after. The neighbouring DO_016 must stay 0.
    EXPECT_EQ(FRig.LogSince(), (Lines{"<0", "  Set   OUT 17", ">1"}));
    EXPECT_EQ(TLiveRig::Read("DO_017"), 1);
    EXPECT_EQ(TLiveRig::Read("DO_016"), 0);

    FRig.MarkLog();
    QTest::mousePress(OutLamp(17), Qt::RightButton);  // any button switches
    EXPECT_EQ(FRig.LogSince(), (Lines{"<1", "ReSet   OUT 17", ">0"}));
    EXPECT_EQ(TLiveRig::Read("DO_017"), 0);
}

TEST_F(CommandTest, TopBitIsLeftOutOfTheLogButCountsAsSet) {
    // 0x80 has only the top bit set, so the log shows "<0". The press still resets the output,
    // because the whole byte is not zero.
    TLiveRig::Write("DO_003", 0x80);
    QTest::mousePress(OutLamp(3), Qt::MiddleButton);
    EXPECT_EQ(FRig.LogSince(), (Lines{"<0", "ReSet   OUT 3", ">0"}));
    EXPECT_EQ(TLiveRig::Read("DO_003"), 0);
}

TEST_F(CommandTest, AClickOnTheLampLabelOrAnInputLampDoesNothing) {
    QTest::mousePress(FRig.Form().InputBlocks[0]->FLamps[2], Qt::LeftButton);
    EXPECT_EQ(FRig.LogSince(), Lines{});
    // DO_002 is the output at the same position as the pressed input lamp.
    EXPECT_EQ(TLiveRig::Read("DO_002"), 0);
}

TEST_F(CommandTest, WDClickFromRelayOffAsksForOnAndCountsTheHandshake) {
    // Relay never follows: one write, five reads, five waits of 100 ms.
    const uint64_t before = TLiveRig::Reads();
    QTest::mouseClick(FRig.Form().OutputBlocks[0]->FWDLamp, Qt::LeftButton);
    EXPECT_EQ(TLiveRig::Reads() - before, 5u);
    EXPECT_EQ(FTones, (Tones{{5000, 20}}));
    // The log line ends in 0 because the relay never followed; below, where it matches the
    // request, it ends in 1.
    EXPECT_EQ(FRig.LogSince(), Lines{"SetOutputRelay(true) 0"});
    EXPECT_EQ(TLiveRig::Read("KVTSetOutputRelay"), 1);
    EXPECT_EQ(FSleeps, std::vector<std::chrono::milliseconds>(5, std::chrono::milliseconds(100)));

    // Relay on: the next click asks for off; a relay that follows at once costs no wait.
    FRig.MarkLog();
    // The five waits of the first click would otherwise still be in the list.
    FSleeps.clear();
    // The workers are stopped, so the test sets the last known state itself. The click takes its
    // direction from it, while KVTGetOutputRelay already reads 0 and so meets the request for off
    // at once.
    iod_u::LastRelayState = 1;
    TLiveRig::Write("KVTGetOutputRelay", 0);
    QTest::mouseClick(FRig.Form().OutputBlocks[1]->FWDLamp, Qt::LeftButton);
    EXPECT_EQ(FRig.LogSince(), Lines{"SetOutputRelay(false) 1"});
    EXPECT_EQ(TLiveRig::Read("KVTSetOutputRelay"), 0);
    EXPECT_TRUE(FSleeps.empty());
    EXPECT_EQ(iod_u::LastRelayState, 1) << "the command leaves the state to the next pass";
}

class CommandsNotAllowedTest : public CommandTest {
  protected:
    CommandsNotAllowedTest() : CommandTest({.WritesAllowed = false}) {}
};

TEST_F(CommandsNotAllowedTest, NoToneNoLogNoWrite) {
    // Makes sure the rig really turned writing off; otherwise the checks below would not be about
    // the switch.
    ASSERT_FALSE(Global::WriteSignalEnable);
    QTest::mousePress(OutLamp(17), Qt::LeftButton);
    QTest::mouseClick(FRig.Form().OutputBlocks[0]->FWDLamp, Qt::LeftButton);
    EXPECT_EQ(FRig.LogSince(), Lines{});
    EXPECT_EQ(FTones, Tones{});
    EXPECT_EQ(TLiveRig::Read("DO_017"), 0);
    EXPECT_EQ(TLiveRig::Read("KVTSetOutputRelay"), 0);
}

}  // namespace
