// End to end: the panel (offscreen, with its refresh threads), kvtmodbus and a pymodbus station.
// What the station's inputs say shows on the lamps; a pressed output lamp sets the coil; a lost
// station turns the Connect lamp red.
#include <QTest>

#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <string>

#include "ModbusRig.h"
#include "iod_u/TIOBlock.h"
#include "platform/widgets/TPanel.h"
#include "tests/live/LiveRig.h"
#include "tests/live/PanelOverBridge.h"
#include "tests/support/PumpUntil.h"
#include "tests/support/WholeFile.h"

namespace kvtmodbus::test {
namespace {

// The station's discrete inputs 0-15 and coils 0-15 are the rack's; coil 16 sets the relay and
// the station copies it to discrete input 20, which reports it.
class TModbusBridge : public IPanelBridge {
  public:
    void StartPlant() override {
        FStation = TStationProcess(FDir.Path() + "/station.err");
        ASSERT_TRUE(FStation.Ready());
        FStation.Command("follow 16 20 20");
    }
    void StartBridge() override {
        const std::string config = FDir.Path() + "/Modbus.ini";
        WriteAll(config, "[plc]\nHost=127.0.0.1\nPort=" + std::to_string(FStation.Port()) +
                             "\nDI_000-015 = discrete 0\nDO_000-015 = coil 0\n"
                             "KVTSetOutputRelay = coil 16\nKVTGetOutputRelay = discrete 20\n");
        FBridge = TChild({BinDir() + "/kvtmodbus", "--config", config, "--registry",
                          std::getenv("KVTSH_REGISTRY")},
                         FDir.Path() + "/kvtmodbus.err");
    }
    std::string Log() const override { return ReadAll(FDir.Path() + "/kvtmodbus.err"); }

    // kvtmodbus blinks the link indicator: the lamp goes yellow, then gray.
    void ExpectLinkShown(const platform::TPanel* connect) override {
        EXPECT_TRUE(PumpUntil([&] { return ColourOf(connect) == "yellow"; }, 15s))
            << ColourOf(connect) << "\n"
            << Log();
        EXPECT_TRUE(PumpUntil([&] { return ColourOf(connect) == "gray"; }, 5s));
    }
    // The station starts with every input off, so the lamp is gray at once.
    void ExpectInputOff(const platform::TPanel* input) override {
        EXPECT_EQ(ColourOf(input), "gray");
    }
    void SetInput(int channel) override {
        FStation.Command("set di " + std::to_string(channel) + " 1");
    }
    // The relay through the WD lamp; the station's coil 16 follows.
    void SwitchRelayOn(iod_u::TIOBlock& outputs) override {
        QTest::mouseClick(outputs.FWDLamp, Qt::LeftButton);
        EXPECT_TRUE(PumpUntil([&] { return FStation.Command("get di 20 1") == "di 20 1"; }));
    }
    int Output(int channel) override {
        const std::string prefix = "co " + std::to_string(channel) + " ";
        const std::string answer = FStation.Command("get " + prefix + "1");
        return answer.rfind(prefix, 0) == 0 ? std::atoi(answer.c_str() + prefix.size()) : -1;
    }
    void LoseLink() override { FStation.Process().Stop(SIGKILL); }
    int StopBridge() override { return FBridge.Stop(SIGTERM); }

  private:
    TTempDir FDir;
    TStationProcess FStation;
    TChild FBridge;
};

TEST(Panel, RunsAStationThroughKvtmodbus) {
    TModbusBridge bridge;
    RunPanelOverBridge(bridge);
}

}  // namespace
}  // namespace kvtmodbus::test
