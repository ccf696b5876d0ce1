// End to end: the panel (offscreen, with its refresh threads), kvtmodbus and a pymodbus station.
// What the station's inputs say shows on the lamps; a pressed output lamp sets the coil; a lost
// station turns the Connect lamp red.
#include <QTest>

#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <string>

#include "ModbusRig.h"
#include "iod_u/TForm1.h"
#include "iod_u/TIOBlock.h"
#include "iod_u/TPel.h"
#include "platform/widgets/TPanel.h"
#include "tests/live/LiveRig.h"
#include "tests/support/WholeFile.h"

namespace kvtmodbus::test {
namespace {

TEST(Panel, RunsAStationThroughKvtmodbus) {
    LiveRig rig({.Inputs = 1, .Outputs = 1, .Analogs = 0, .WritesAllowed = true});
    TTempDir dir;
    TStationProcess station(dir.Path() + "/station.err");
    ASSERT_TRUE(station.Ready());
    station.Command("follow 16 20 20");
    const std::string config = dir.Path() + "/Modbus.ini";
    WriteAll(config, "[plc]\nHost=127.0.0.1\nPort=" + std::to_string(station.Port()) +
                         "\nDI_000-015 = discrete 0\nDO_000-015 = coil 0\n"
                         "KVTSetOutputRelay = coil 16\nKVTGetOutputRelay = discrete 20\n");
    TChild bridge(
        {BinDir() + "/kvtmodbus", "--config", config, "--registry", std::getenv("KVTSH_REGISTRY")},
        dir.Path() + "/kvtmodbus.err");
    iod_u::TForm1& form = rig.Form();
    platform::TPanel* connect = iod_u::LinkPanel->FConnectLamp;

    // The link up: the Connect lamp blinks yellow and gray instead of red.
    EXPECT_TRUE(PumpUntil([&] { return ColourOf(connect) == "yellow"; }, 15000))
        << ColourOf(connect) << "\n"
        << ReadAll(dir.Path() + "/kvtmodbus.err");
    EXPECT_TRUE(PumpUntil([&] { return ColourOf(connect) == "gray"; }, 5000));

    // An input set in the station lights its lamp.
    platform::TPanel* input = form.InputBlocks[0]->FLamps[3];
    EXPECT_EQ(ColourOf(input), "gray");
    station.Command("set di 3 1");
    EXPECT_TRUE(PumpUntil([&] { return ColourOf(input) == "red"; })) << ColourOf(input);

    // The relay through the WD lamp, then an output lamp: the station's coils follow, and the
    // output lamp shows red once the relay is on.
    QTest::mouseClick(form.OutputBlocks[0]->FWDLamp, Qt::LeftButton);
    EXPECT_TRUE(PumpUntil([&] { return station.Command("get di 20 1") == "di 20 1"; }));
    platform::TPanel* output = form.OutputBlocks[0]->FLamps[5];
    QTest::mousePress(output, Qt::LeftButton);
    EXPECT_TRUE(PumpUntil([&] { return station.Command("get co 5 1") == "co 5 1"; }));
    EXPECT_TRUE(PumpUntil([&] { return ColourOf(output) == "red"; })) << ColourOf(output);
    EXPECT_EQ(station.Command("get co 4 3"), "co 4 0 1 0");

    // The station lost: Connect red, every lamp gray.
    station.Process().Stop(SIGKILL);
    EXPECT_TRUE(PumpUntil([&] { return ColourOf(connect) == "red"; })) << ColourOf(connect);
    EXPECT_TRUE(PumpUntil([&] { return ColourOf(input) == "gray"; }));
    EXPECT_EQ(bridge.Stop(SIGTERM), 0);
}

}  // namespace
}  // namespace kvtmodbus::test
