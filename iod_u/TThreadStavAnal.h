#pragma once

#include <cstdint>

#include "iod_u/AnalogFilter.h"
#include "platform/TThread.h"

namespace iod_u {

// The acquisition thread of one analog module: about every 30 ms it has the main thread sample
// the module's eight channels, filter them and show the scaled values on the module's panel.
class TThreadStavAnal : public platform::TThread {
  public:
    // Starts running at once unless createSuspended (then the owner drives the passes).
    explicit TThreadStavAnal(int32_t module, bool createSuspended = false);
    ~TThreadStavAnal() override;

    // One acquisition pass over the module's eight channels; main thread only.
    void UpdateValues();
    // Moves the ring to the next slot; the thread does it after every pass.
    void AdvanceRing() { FRingPos = (FRingPos + 1) % RingSize; }
    // Passes run by all acquisition threads so far (for the soak run's report).
    static uint64_t PassesRun();

    int32_t RingPos() const { return FRingPos; }
    int32_t Module() const { return FModule; }

  protected:
    void Execute() override;

  private:
    int32_t FRingPos = 0;  // shared by the module's eight rings
    int32_t FSamples[AnalogModuleChannelCount][RingSize] = {};
    int32_t FModule;
};

}  // namespace iod_u
