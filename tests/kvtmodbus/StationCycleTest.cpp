// A station's cycles through a fake link on the test's clock: what it writes to the registry
// and to the station, when it is up and down, and what it logs. No network, no waiting.
#include <gtest/gtest.h>

#include <modbus/modbus.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "KVTSh.h"
#include "TConfigReader.h"
#include "TFakeLink.h"
#include "TStation.h"
#include "TStationLink.h"
#include "tests/support/TTempRegistry.h"
#include "tools/common/TDriverRegistry.h"
#include "tools/common/TEventLog.h"

namespace kvtmodbus::test {
namespace {

using namespace std::chrono_literals;
using tools::TDriverRegistry;

constexpr const char* Map =
    "DI_000-003 = discrete 0\n"
    "DI_004 = discrete 4 inverted\n"
    "DO_000-003 = coil 0\n"
    "AI_00-01 = input 0\n";

class StationCycleTest : public testing::Test {
  protected:
    // A station on the fake link; PollMs 20, TimeoutMs 200, LossAfter 3 unless extra says.
    std::unique_ptr<TStation> Make(const std::string& extra = "") {
        const TConfigResult parsed = ParseConfig(
            "[plc]\nHost=127.0.0.1\nPollMs=20\nTimeoutMs=200\n" + extra + Map, "Modbus.ini");
        EXPECT_TRUE(parsed.Ok()) << (parsed.Errors.empty() ? "" : parsed.Errors[0]);
        auto link = std::make_unique<TFakeLink>(FClock);
        FLink = link.get();
        return std::make_unique<TStation>(parsed.Config.Stations.at(0), FLog, nullptr,
                                          std::move(link), [this] { return FClock(); });
    }

    // One poll a PollMs after the last one.
    bool Poll(TStation& station) {
        FClock.Now += 20ms;
        return station.Poll();
    }

    static int32_t Read(const char* name) {
        return TDriverRegistry::Read(TDriverRegistry::Id(name));
    }
    static void Write(const char* name, int32_t value) {
        ASSERT_EQ(TDriverRegistry::Write(TDriverRegistry::Id(name), value), 0);
    }
    int Logged(const std::string& text) const {
        int count = 0;
        for (const auto& line : FLines) {
            count += line.find(text) != std::string::npos ? 1 : 0;
        }
        return count;
    }

    TTempRegistry FTemp;
    TDriverRegistry FRegistry{"test_kvtmodbus", true};
    TFakeClock FClock;
    std::vector<std::string> FLines;
    tools::TEventLog FLog{"kvtmodbus", [this](const std::string& line) { FLines.push_back(line); },
                          [] { return std::string("T"); }};
    TFakeLink* FLink = nullptr;
};

TEST_F(StationCycleTest, KeepsRegistryAndStationInStep) {
    auto station = Make();
    FLink->Discrete = {{0, 1}, {2, 1}, {4, 0}};
    FLink->Inputs = {{0, 0xFFFF}, {1, 300}};
    FLink->Coils = {{0, 1}};  // as the station holds it after a restart of the bridge
    Write("DO_000", 1);
    Write("DO_001", 1);
    EXPECT_TRUE(Poll(*station));
    EXPECT_TRUE(station->Up());
    EXPECT_EQ((std::vector<int32_t>{Read("DI_000"), Read("DI_001"), Read("DI_002"), Read("DI_004"),
                                    Read("AI_00"), Read("AI_01")}),
              (std::vector<int32_t>{1, 0, 1, 1, -1, 300}));
    // Only what differs from what the station holds goes out, and only once.
    EXPECT_EQ(FLink->Writes, std::vector<std::string>{"coil 1=1"});
    EXPECT_FALSE(Poll(*station));
    EXPECT_EQ(FLink->Writes.size(), 1u);
    Write("DO_003", 1);
    station->WriteChanged();  // between two polls
    EXPECT_EQ(FLink->Writes.back(), "coil 3=1");
    FLink->Discrete[1] = 1;
    Poll(*station);
    EXPECT_EQ(Read("DI_001"), 1);
    EXPECT_EQ(Logged("[plc] up: every request answered"), 1);
}

// A link fault drops the connection, which is tried again after a growing pause; the station is
// down after LossAfter failed cycles, and up again with the first whole cycle.
TEST_F(StationCycleTest, DownAfterLossAfterFailedCyclesAndBackAfterThePause) {
    auto station = Make();
    ASSERT_TRUE(Poll(*station));
    FLink->FailWith = ETIMEDOUT;
    EXPECT_FALSE(Poll(*station));
    EXPECT_FALSE(FLink->Open());
    EXPECT_TRUE(station->Up());
    EXPECT_FALSE(Poll(*station));  // within the first pause (100 ms): not even a connect
    EXPECT_EQ(FLink->Connects, 1);
    EXPECT_TRUE(Poll(*station));
    EXPECT_FALSE(station->Up());
    EXPECT_FALSE(station->Live(FClock()));
    EXPECT_EQ(Logged("[plc] down after 3 failed cycles"), 1);
    FLink->FailWith = 0;
    while (!station->Up() && FClock.Now < TClock::time_point() + 2h) {
        Poll(*station);
    }
    EXPECT_TRUE(station->Up());
    EXPECT_EQ(FLink->Connects, 2);
    EXPECT_EQ(station->FailedCycles(), station->Cycles() - station->CompletedCycles());
}

// An answer to another request (a station or gateway that answered twice) drops that cycle, not
// the connection; it is logged once and then counted.
TEST_F(StationCycleTest, AStaleAnswerDropsTheCycleNotTheLink) {
    auto station = Make();
    ASSERT_TRUE(Poll(*station));
    for (int i = 0; i < 100; ++i) {
        if (i % 50 == 10) {
            FLink->NextFaults.push_back(TStationLink::EStaleAnswer);
        }
        EXPECT_FALSE(Poll(*station)) << i;
    }
    EXPECT_TRUE(station->Up());
    EXPECT_EQ(FLink->Connects, 1);
    EXPECT_EQ(station->StaleAnswers(), 2u);
    EXPECT_EQ(station->CompletedCycles(), 99u);
    EXPECT_EQ(Logged("an answer to another request"), 1);
}

// Every answer in time, yet the cycle as a whole slower than LossAfter polls plus the time-out:
// not live.
TEST_F(StationCycleTest, ACycleTooSlowIsAFailedOne) {
    auto station = Make();
    ASSERT_TRUE(Poll(*station));
    FLink->RequestTime = 150ms;   // two requests a cycle: 300 ms against a window of 260 ms
    EXPECT_TRUE(Poll(*station));  // no cycle completed within the window: down at once
    EXPECT_FALSE(station->Up());
    EXPECT_EQ(Logged("a cycle took longer than 260 ms"), 1);
    EXPECT_EQ(Logged("[plc] down: no cycle completed for"), 1);
    FLink->RequestTime = 1ms;
    EXPECT_TRUE(Poll(*station));
    EXPECT_TRUE(station->Up());
}

// A station that refuses one output: the others and the inputs go on, the refused one is tried
// again once a second, and it is over when the station takes it.
TEST_F(StationCycleTest, ARefusedOutputIsRetriedEverySecond) {
    auto station = Make();
    FLink->RefusedCoils = {{1, 2}};
    Write("DO_001", 1);
    Write("DO_002", 1);
    ASSERT_TRUE(Poll(*station));
    EXPECT_TRUE(station->Up());
    EXPECT_EQ(station->Refused(), "coil 1 (DO_001)");
    EXPECT_EQ(FLink->Coils[2], 1);
    const uint64_t refusals = station->RefusedWrites();
    for (int i = 0; i < 40; ++i) {  // 800 ms
        Poll(*station);
    }
    EXPECT_EQ(station->RefusedWrites(), refusals);
    for (int i = 0; i < 15; ++i) {
        Poll(*station);
    }
    EXPECT_EQ(station->RefusedWrites(), refusals + 1);
    FLink->RefusedCoils.clear();
    for (int i = 0; i < 50 && !station->Refused().empty(); ++i) {
        Poll(*station);
    }
    EXPECT_EQ(station->Refused(), "");
    EXPECT_EQ(FLink->Coils[1], 1);
    EXPECT_EQ(Logged("coil 1 (DO_001) no longer refused"), 1);
    EXPECT_TRUE(station->Up());
}

TEST_F(StationCycleTest, SafeOutputsOnExitWritesEveryOutputZero) {
    auto station = Make("SafeOutputsOnExit=1\n");
    Write("DO_000", 1);
    Write("DO_002", 1);
    ASSERT_TRUE(Poll(*station));
    station->Finish();
    EXPECT_EQ(FLink->Coils, (std::map<int, uint16_t>{{0, 0}, {1, 0}, {2, 0}, {3, 0}}));
    EXPECT_FALSE(FLink->Open());
    EXPECT_EQ(Logged("every output written 0 before the end"), 1);
}

}  // namespace
}  // namespace kvtmodbus::test
