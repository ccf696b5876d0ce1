// The link as the panel sees it, from two stations on fake links and the test's clock:
// KVTConnectStatus 1 only while both are live, the indicator turning only on cycles completed.
#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "TBridge.h"
#include "TChangeWait.h"
#include "TConfigReader.h"
#include "TFakeLink.h"
#include "TStation.h"
#include "tests/support/TTempRegistry.h"
#include "tools/common/TDriverRegistry.h"
#include "tools/common/TEventLog.h"

namespace kvtmodbus::test {
namespace {

using namespace std::chrono_literals;
using tools::TDriverRegistry;

class BridgeTurnTest : public testing::Test {
  protected:
    void SetUp() override {
        // BlinkHz 4: the indicator may turn every 125 ms.
        const TConfigResult parsed = ParseConfig(
            "[General]\nBlinkHz=4\n"
            "[a]\nHost=127.0.0.1\nPollMs=20\nDI_000-007 = discrete 0\n"
            "[b]\nHost=127.0.0.2\nPollMs=20\nDI_010-017 = discrete 0\n",
            "Modbus.ini");
        ASSERT_TRUE(parsed.Ok());
        FConfig = parsed.Config;
        FBridge = std::make_unique<TBridge>(
            FConfig, FRegistry, [] { return std::make_unique<TChangeWait>(); }, FLog, false, FOut,
            [this](const TStationConfig&) {
                auto link = std::make_unique<TFakeLink>(FClock);
                FLinks.push_back(link.get());
                return link;
            },
            [this] { return FClock(); });
    }

    // Both stations poll once, 20 ms on; then the bridge looks.
    void Step() {
        FClock.Now += 20ms;
        FBridge->Station(0).Poll();
        FBridge->Station(1).Poll();
        FBridge->Turn(FClock());
    }
    static int32_t Read(const char* name) {
        return TDriverRegistry::Read(TDriverRegistry::Id(name));
    }
    bool Logged(const std::string& text) const {
        for (const auto& line : FLines) {
            if (line.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    TTempRegistry FTemp;
    TDriverRegistry FRegistry{"test_kvtmodbus", true};
    TFakeClock FClock;
    std::vector<std::string> FLines;
    tools::TEventLog FLog{"kvtmodbus", [this](const std::string& line) { FLines.push_back(line); },
                          [] { return std::string("T"); }};
    std::ostringstream FOut;
    TConfig FConfig;
    std::vector<TFakeLink*> FLinks;
    std::unique_ptr<TBridge> FBridge;
};

TEST_F(BridgeTurnTest, TheLinkIsUpOnlyWhileEveryStationIsLive) {
    FBridge->Turn(FClock());
    EXPECT_EQ(Read("KVTConnectStatus"), 0);
    Step();
    EXPECT_EQ(Read("KVTConnectStatus"), 1);
    EXPECT_EQ(Read("KVTConnectIndikator"), 1);  // on at once, so the lamp turns yellow
    EXPECT_TRUE(Logged("link up: every station answers"));

    FLinks.at(1)->FailWith = ETIMEDOUT;
    for (int i = 0; i < 3; ++i) {
        Step();
    }
    EXPECT_EQ(Read("KVTConnectStatus"), 0);
    EXPECT_EQ(Read("KVTConnectIndikator"), 0);
    EXPECT_TRUE(Logged("link down: [b] not live"));
}

// The indicator shows cycles completing: with one station's cycles stuck it stands still, even
// while that station is still within its loss window.
TEST_F(BridgeTurnTest, TheIndicatorTurnsOnlyOnCompletedCycles) {
    Step();
    ASSERT_EQ(Read("KVTConnectIndikator"), 1);
    std::vector<int32_t> seen;
    for (int i = 0; i < 25; ++i) {  // 25 steps of 22 ms: four turns of 125 ms or more
        Step();
        if (seen.empty() || seen.back() != Read("KVTConnectIndikator")) {
            seen.push_back(Read("KVTConnectIndikator"));
        }
    }
    EXPECT_EQ(seen, (std::vector<int32_t>{1, 0, 1, 0, 1}));

    // Right after a turn, station b completes no cycle for 150 ms: within its loss window
    // (LossAfter 3 polls + TimeoutMs: 260 ms) it stays live, but the indicator waits for it.
    const int32_t before = Read("KVTConnectIndikator");
    while (Read("KVTConnectIndikator") == before) {
        Step();
    }
    const int32_t turned = Read("KVTConnectIndikator");
    for (int i = 0; i < 6; ++i) {
        FClock.Now += 25ms;
        FBridge->Station(0).Poll();
        FBridge->Turn(FClock());
    }
    EXPECT_EQ(Read("KVTConnectStatus"), 1);
    EXPECT_EQ(Read("KVTConnectIndikator"), turned);
    Step();  // b's cycle completes: the turn that was due comes
    EXPECT_NE(Read("KVTConnectIndikator"), turned);
}

}  // namespace
}  // namespace kvtmodbus::test
