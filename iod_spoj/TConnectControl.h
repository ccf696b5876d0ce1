#pragma once

#include <atomic>
#include <chrono>
#include <optional>

#include <QPointer>

#include "platform/TThread.h"
#include "platform/widgets/TPanel.h"

namespace iod_spoj {

// The connection monitor: every 20 ms its pass shows the link's state on the Connect lamp. Its
// existence is also the signal on which the binary refresh threads begin their passes.
//
// Connection loss: with lossSeconds positive, a link status that has read 0 at every pass for
// that long sets Interrupted(), on which the heartbeat ends the program.
//
// The link also reads as down while the registry's driver is gone or its file is lost (see
// iod_mem::RegistryDown); the pass logs when the driver goes and comes back, and lets iod_mem
// follow a lost file to its successor.
class TConnectControl : public platform::TThread {
  public:
    TConnectControl(platform::TPanel* lamp, int lossSeconds = 0);
    ~TConnectControl() override;

    bool Interrupted() const { return FInterrupted.load(); }
    bool Stopped() const { return FStopped.load(); }

    // One pass, on the GUI thread.
    void UpdateLamp();
    // The pass at a given moment, for tests of the loss trigger.
    void UpdateLampAt(std::chrono::steady_clock::time_point now);
    // Whether a pass now would change the lamp or the loss count; any thread. While the link
    // is up and the indicator as the last pass showed it, the pass is not handed to the GUI
    // thread.
    bool PassIsNeeded() const;

  protected:
    void Execute() override;

  private:
    QPointer<platform::TPanel> FLamp;  // not owned; empty once the lamp is gone
    std::atomic<bool> FInterrupted{false};
    std::atomic<bool> FStopped{false};
    std::chrono::seconds FLossTime;
    // Since when the status has read 0 without a break; GUI thread only.
    std::optional<std::chrono::steady_clock::time_point> FDownSince;
    // The indicator the last pass showed with the link up (0 or 1), -1 after any other pass.
    std::atomic<int> FShownIndicator{-1};
    // The driver's last state that was logged or would be: present or gone; GUI thread only.
    int32_t FDriverSeen = -1;

    void NoteDriver();
};

// The one monitor: empty until the main form creates it.
extern std::atomic<TConnectControl*> ConnectControl;

}  // namespace iod_spoj
