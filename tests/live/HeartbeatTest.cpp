// The heartbeat's blink and the connection-loss path.
#include <gtest/gtest.h>

#include <algorithm>

#include "iod_spoj/TConnectControl.h"
#include "iod_u/TPel.h"
#include "platform/widgets/Colors.h"
#include "platform/widgets/ErrorBox.h"
#include "platform/widgets/TTimer.h"
#include "tests/live/LiveRig.h"

using Lines = std::vector<std::string>;

namespace {

using namespace std::chrono_literals;

// With the workers stopped and the timer disabled, the direct call to Timer1Timer is the one thing
// that changes the lamp. The call sets the first colour before it returns; the second follows
// later, while events are pumped.
TEST(HeartbeatTest, ExactlyGrayTakesTheFirstBranchEveryOtherColourTheSecond) {
    TLiveRig rig({});
    rig.StopWorkers();
    // PumpUntil below processes events, so an enabled timer could tick in the middle of a case and
    // start another blink from the colour just reached.
    rig.Form().Timer1->SetEnabled(false);
    platform::TPanel* lamp = iod_u::LinkPanel->FRunLamp;
    struct Case {
        QColor before;
        const char* first;
        const char* second;
    };
    // The last case differs from an even gray by one step of blue and still expects black, then
    // gray, so a lamp that merely looks gray does not take the first branch.
    const Case cases[] = {{platform::clGray, "yellow", "lime"},
                          {platform::clLime, "black", "gray"},
                          {platform::clYellow, "black", "gray"},
                          {platform::clBlack, "black", "gray"},
                          {QColor(128, 128, 129), "black", "gray"}};
    for (const Case& c : cases) {
        lamp->SetColor(c.before);
        rig.Form().Timer1Timer(rig.Form().Timer1);
        EXPECT_EQ(ColourOf(lamp), c.first);
        EXPECT_TRUE(PumpUntil([&] { return ColourOf(lamp) == c.second; }, 2s))
            << "from " << c.before.name().toStdString() << " ends " << ColourOf(lamp);
    }
}

TEST(HeartbeatTest, ConnectionLossStopsTheMonitorAndEndsTheProgram) {
    TLiveRig rig({.ConnectLossSeconds = 1});
    std::vector<std::string> boxes;
    platform::SetErrorBoxRecorder([&](const std::string& text) { boxes.push_back(text); });
    TLiveRig::Write("KVTConnectStatus", 0);
    // Lines from the form's start-up are cut off here, because the loop at the end accepts two
    // texts and no others before the final line.
    rig.MarkLog();
    auto* monitor = iod_spoj::ConnectControl.load();
    ASSERT_TRUE(PumpUntil([&] { return monitor->Interrupted(); }, 5s));
    // The timer's tick takes the path; the monitor waits for its pass meanwhile.
    ASSERT_TRUE(PumpUntil([&] { return !rig.Form().Timer1->Enabled(); }, 5s));
    platform::SetErrorBoxRecorder({});

    EXPECT_TRUE(monitor->Stopped());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("Connect interrupted"), std::string::npos) << boxes[0];
    EXPECT_TRUE(rig.Form().windowTitle().endsWith(" not connect"));
    const Lines log = rig.LogSince();
    const auto count = [&](const std::string& line) {
        return std::count(log.begin(), log.end(), line);
    };
    // The monitor's own line comes first; the wait may see it stopped at once.
    const auto loop = std::find(log.begin(), log.end(), "Loop ConnectControl Terminated");
    // If the loop line is absent, find returns end(), which is not before done, and the comparison
    // fails. If the final line is absent, done itself is end(), and the count of 1 below catches
    // that.
    const auto done = std::find(log.begin(), log.end(), "ConnectControl.Terminated");
    EXPECT_TRUE(loop < done);
    EXPECT_EQ(count("ConnectControl.Terminated"), 1);
    EXPECT_EQ(log.back(), "ConnectControl.Terminated");
    // The wait line may appear or be left out, depending on whether the monitor had already
    // stopped when the wait began.
    for (auto it = log.begin(); it != done; ++it) {
        EXPECT_TRUE(*it == "Wait for ConnectControl.Terminated" ||
                    *it == "Loop ConnectControl Terminated")
            << *it;
    }
}

}  // namespace
