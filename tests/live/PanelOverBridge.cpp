#include "tests/live/PanelOverBridge.h"

#include <QTest>

#include <gtest/gtest.h>

#include "iod_u/TForm1.h"
#include "iod_u/TIOBlock.h"
#include "iod_u/TPel.h"
#include "platform/widgets/TPanel.h"
#include "tests/live/LiveRig.h"
#include "tests/support/PumpUntil.h"

namespace {

using namespace std::chrono_literals;

constexpr int InputChannel = 3;
constexpr int OutputChannel = 5;

}  // namespace

void RunPanelOverBridge(IPanelBridge& bridge) {
    ASSERT_NO_FATAL_FAILURE(bridge.StartPlant());
    TLiveRig rig({.Inputs = 1, .Outputs = 1, .Analogs = 0, .WritesAllowed = true});
    ASSERT_NO_FATAL_FAILURE(bridge.StartBridge());
    iod_u::TForm1& form = rig.Form();
    platform::TPanel* connect = iod_u::LinkPanel->FConnectLamp;
    platform::TPanel* input = form.InputBlocks[0]->FLamps[InputChannel];
    platform::TPanel* output = form.OutputBlocks[0]->FLamps[OutputChannel];

    // The link up: the Connect lamp leaves red for yellow or gray.
    ASSERT_NO_FATAL_FAILURE(bridge.ExpectLinkShown(connect));
    const auto linkShown = [&] {
        const std::string colour = ColourOf(connect);
        return colour == "gray" || colour == "yellow";
    };
    ASSERT_TRUE(PumpUntil(linkShown, 15s)) << ColourOf(connect) << "\n" << bridge.Log();

    // An input set in the plant lights its lamp.
    ASSERT_NO_FATAL_FAILURE(bridge.ExpectInputOff(input));
    bridge.SetInput(InputChannel);
    EXPECT_TRUE(PumpUntil([&] { return ColourOf(input) == "red"; }, 15s)) << ColourOf(input);

    // A pressed output lamp switches that output in the plant, and only that one; the lamp shows
    // red once the relay is on.
    bridge.SwitchRelayOn(*form.OutputBlocks[0]);
    QTest::mousePress(output, Qt::LeftButton);
    EXPECT_TRUE(PumpUntil([&] { return bridge.Output(OutputChannel) == 1; }, 15s)) << bridge.Log();
    EXPECT_TRUE(PumpUntil([&] { return ColourOf(output) == "red"; }, 15s)) << ColourOf(output);
    EXPECT_EQ(bridge.Output(OutputChannel - 1), 0);
    EXPECT_EQ(bridge.Output(OutputChannel + 1), 0);

    // The link lost: Connect red, every lamp gray.
    bridge.LoseLink();
    EXPECT_TRUE(PumpUntil([&] { return ColourOf(connect) == "red"; }, 15s)) << ColourOf(connect);
    EXPECT_TRUE(PumpUntil([&] { return ColourOf(input) == "gray"; }, 15s));
    EXPECT_EQ(bridge.StopBridge(), 0);
}
