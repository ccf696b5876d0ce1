#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ostream>

#include "TPlant.h"

namespace kvtsim {

class TSimulatorRegistry;

struct TRunOptions {
    std::chrono::milliseconds RelayDelay{50};
    uint64_t Steps = 0;  // 0: until stopped
    bool Verbose = false;
};

// Keeps the registry in step with the plant in real time: step k is written at start + k/rate,
// the relay is polled every few milliseconds between steps. A late loop skips to the current
// step instead of bursting through the missed ones.
class TSimulator {
  public:
    TSimulator(const TPlant& plant, TSimulatorRegistry& registry, TRunOptions options,
               std::ostream& out);

    // Returns when stop becomes true or the step limit is reached; the link is then reported
    // down, as when a real I/O server goes away.
    void Run(const std::atomic<bool>& stop);

    // The plant's values at each of the first `steps` steps, one line each, without a registry.
    static void PrintSteps(const TPlant& plant, uint64_t steps, std::ostream& out);

  private:
    void WriteStep(uint64_t step);
    void PrintStatus(uint64_t step, double seconds);

    const TPlant& FPlant;
    TSimulatorRegistry& FRegistry;
    TRunOptions FOptions;
    std::ostream& FOut;
    int FSpikesSinceStatus = 0;
};

}  // namespace kvtsim
