#pragma once

#include <string>

namespace iod_u {
class TIOBlock;
}
namespace platform {
class TPanel;
}

// What the panel-over-a-bridge scenario needs from one bridge: a plant on the far side, the bridge
// that carries it into the panel's registry, and a way to act on and look at the plant. Where the
// bridges show the link differently, each keeps its own check here.
class IPanelBridge {
  public:
    virtual ~IPanelBridge() = default;

    // Before the panel exists: the far side (a station, or machine A behind a broker).
    virtual void StartPlant() = 0;
    // After: the bridge writing the panel's registry.
    virtual void StartBridge() = 0;
    // What the bridge said, for failure messages.
    virtual std::string Log() const = 0;

    // The link up as this bridge shows it on the Connect lamp.
    virtual void ExpectLinkShown(const platform::TPanel* connect) = 0;
    // The input lamp before the plant sets it.
    virtual void ExpectInputOff(const platform::TPanel* input) = 0;
    virtual void SetInput(int channel) = 0;
    // The output relay on, so an output lamp can light.
    virtual void SwitchRelayOn(iod_u::TIOBlock& outputs) = 0;
    // The plant's output: 0 or 1, -1 when it cannot be read.
    virtual int Output(int channel) = 0;
    // The far side gone: a station killed, a broker stopped.
    virtual void LoseLink() = 0;
    // Ends the bridge; its exit code.
    virtual int StopBridge() = 0;
};
