// The panel on machine B, on a registry that kvtmqtt mirrors from machine A through a broker:
// it shows A's plant, grays when the broker goes away, and its clicks switch A's outputs.
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "MqttRig.h"
#include "iod_u/TIOBlock.h"
#include "iod_u/TPel.h"
#include "tests/live/LiveRig.h"

using namespace rig;

namespace {

int Get(const std::string& registry, const std::string& name) {
    const std::string text = Capture({BinDir() + "/kvt", "--registry", registry, "get", name});
    const size_t equals = text.find('=');
    return equals == std::string::npos ? -1 : std::atoi(text.c_str() + equals + 1);
}

void Set(const std::string& registry, const std::string& assignment) {
    Capture({BinDir() + "/kvt", "--registry", registry, "set", assignment});
}

TEST(MirrorPanel, ShowsTheOtherMachinesPlantAndSwitchesItsOutputs) {
    TTempDir dir;
    TBroker broker(dir.Path());
    const std::string a = dir / "a";
    const std::string b = std::getenv("KVTSH_REGISTRY");
    Capture({BinDir() + "/kvt", "--registry", a, "create"});
    for (const char* assignment : {"KVTConnectStatus=1", "KVTConnectIndikator=1",
                                   "KVTGetOutputRelay=1", "KVTSetOutputRelay=1"}) {
        Set(a, assignment);
    }
    const auto blinker = Blinker(a, dir / "blink.log");  // a live link blinks
    const std::string kvtmqtt = BinDir() + "/kvtmqtt";
    TChild publisher({kvtmqtt, "--registry", a, "--port", broker.PortText(), "--prefix", "plant/a",
                      "--writable", "DO_*"},
                     dir / "a.log");

    LiveRig panel({.Inputs = 1, .Outputs = 1});
    TChild mirror({kvtmqtt, "--registry", b, "--port", broker.PortText(), "--mirror", "plant/a"},
                  dir / "b.log");
    auto* connect = iod_u::LinkPanel->FConnectLamp;
    auto* input = panel.Form().InputBlocks[0]->FLamps[3];
    auto* output = panel.Form().OutputBlocks[0]->FLamps[2];
    ASSERT_TRUE(PumpUntil([] { return LiveRig::Read("KVTConnectStatus") == 1; }, 15000))
        << Slurp(dir / "b.log");
    const auto linkShown = [&] {
        const std::string colour = ColourOf(connect);
        return colour == "gray" || colour == "yellow";
    };
    ASSERT_TRUE(PumpUntil(linkShown, 15000)) << ColourOf(connect);

    // A change on machine A shows on B's lamp.
    ASSERT_TRUE(PumpUntil([&] { return ColourOf(input) == "gray"; }, 15000));
    Set(a, "DI_003=1");
    EXPECT_TRUE(PumpUntil([&] { return ColourOf(input) == "red"; }, 15000)) << ColourOf(input);

    // The operator on B switches A's output.
    QTest::mousePress(output, Qt::LeftButton);
    EXPECT_TRUE(WaitFor([&] { return Get(a, "DO_002") == 1; })) << Slurp(dir / "b.log");
    EXPECT_TRUE(PumpUntil([&] { return ColourOf(output) == "red"; }, 15000));

    // The broker goes away: B shows the link down and its lamps gray.
    broker.Kill();
    EXPECT_TRUE(PumpUntil([&] { return ColourOf(connect) == "red"; }, 15000));
    EXPECT_TRUE(PumpUntil([&] { return ColourOf(input) == "gray"; }, 15000));
    EXPECT_EQ(mirror.Stop(), 0);
}

}  // namespace
