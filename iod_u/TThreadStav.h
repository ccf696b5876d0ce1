#pragma once

#include <atomic>
#include <cstdint>

#include "platform/TThread.h"

namespace iod_u {

// Keeps one binary module's sixteen lamps (and an output module's WD lamp) in step with the
// registry: every 20 ms its pass runs on the GUI thread, once the connection monitor exists.
class TThreadStav : public platform::TThread {
  public:
    TThreadStav(int32_t module, bool output);
    ~TThreadStav() override;

    // One refresh pass, on the GUI thread.
    void UpdateLamps();
    // Passes run by all lamp threads so far (for the soak run's report); a pass that would
    // change nothing is not run.
    static uint64_t PassesRun();

    // Whether a pass now would change a lamp or LastRelayState, judged from the registry and
    // from what this thread's last pass showed; any thread. A pass that would change nothing is
    // not handed to the GUI thread: most passes find every lamp as it is.
    bool PassIsNeeded() const;

    const int32_t FModule;
    const bool FOutput;
    const int32_t FFirstChannel;

  protected:
    void Execute() override;

  private:
    // The lamps as the last pass left them, for PassIsNeeded: bits 0-15 the red channel lamps,
    // bit 16 the WD lamp yellow, bit 17 set when valid, bits 32-63 GrayOuts at that pass.
    // Written by the pass on the GUI thread only.
    std::atomic<uint64_t> FShown{0};
};

// The watchdog-relay state read by the most recent output pass. Written by the passes on the GUI
// thread; atomic because the workers read it to judge whether a pass is needed.
extern std::atomic<uint8_t> LastRelayState;

// Counts the link-down passes: each may gray the lamps of a panel that another thread keeps.
extern std::atomic<uint32_t> GrayOuts;

}  // namespace iod_u
