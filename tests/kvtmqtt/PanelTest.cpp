// The panel on machine B, on a registry that kvtmqtt mirrors from machine A through a broker:
// it shows A's plant, grays when the broker goes away, and its clicks switch A's outputs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "MqttRig.h"
#include "tests/live/LiveRig.h"
#include "tests/live/PanelOverBridge.h"
#include "tests/support/PumpUntil.h"
#include "tests/support/WholeFile.h"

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

// Machine A's registry (its plant, link up and relay on) published through a broker, mirrored
// into the panel's registry on B.
class TMqttBridge : public IPanelBridge {
  public:
    void StartPlant() override {
        FBroker = std::make_unique<TBroker>(FDir.Path());
        Capture({BinDir() + "/kvt", "--registry", FA, "create"});
        for (const char* assignment : {"KVTConnectStatus=1", "KVTConnectIndikator=1",
                                       "KVTGetOutputRelay=1", "KVTSetOutputRelay=1"}) {
            Set(FA, assignment);
        }
        FBlinker = Blinker(FA, FDir / "blink.log");  // a live link blinks
        FPublisher = TChild({BinDir() + "/kvtmqtt", "--registry", FA, "--port", FBroker->PortText(),
                             "--prefix", "plant/a", "--writable", "DO_*"},
                            TChild::Log(FDir / "a.log"));
    }
    void StartBridge() override {
        FMirror = TChild({BinDir() + "/kvtmqtt", "--registry", std::getenv("KVTSH_REGISTRY"),
                          "--port", FBroker->PortText(), "--mirror", "plant/a"},
                         TChild::Log(FDir / "b.log"));
    }
    std::string Log() const override { return ReadAll(FDir / "b.log"); }

    // B's lamp blinks with A's indicator, so it may be seen in either colour; the status is
    // mirrored.
    void ExpectLinkShown(const platform::TPanel*) override {
        ASSERT_TRUE(PumpUntil([] { return TLiveRig::Read("KVTConnectStatus") == 1; }, 15s))
            << Log();
    }
    // B learns A's inputs from the broker, a little after the link.
    void ExpectInputOff(const platform::TPanel* input) override {
        ASSERT_TRUE(PumpUntil([&] { return ColourOf(input) == "gray"; }, 15s));
    }
    void SetInput(int channel) override { Set(FA, Channel("DI_", channel, 3) + "=1"); }
    // A's relay is on from the start.
    void SwitchRelayOn(iod_u::TIOBlock&) override {}
    int Output(int channel) override { return Get(FA, Channel("DO_", channel, 3)); }
    void LoseLink() override { FBroker->Kill(); }
    int StopBridge() override { return FMirror.Stop(); }

  private:
    TTempDir FDir;
    const std::string FA = FDir / "a";
    std::unique_ptr<TBroker> FBroker;
    std::unique_ptr<TChild> FBlinker;
    TChild FPublisher;
    TChild FMirror;
};

TEST(MirrorPanel, ShowsTheOtherMachinesPlantAndSwitchesItsOutputs) {
    TMqttBridge bridge;
    RunPanelOverBridge(bridge);
}

}  // namespace
