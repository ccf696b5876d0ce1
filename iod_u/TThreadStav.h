#pragma once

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
    // Passes run by all lamp threads so far (for the soak run's report).
    static uint64_t PassesRun();

    const int32_t FModule;
    const bool FOutput;
    const int32_t FFirstChannel;

  protected:
    void Execute() override;
};

// The watchdog-relay state read by the most recent output pass; GUI thread only.
extern uint8_t LastRelayState;

}  // namespace iod_u
