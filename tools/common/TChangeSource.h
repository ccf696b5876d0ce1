#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

namespace tools {

// Tells which registry variables changed since the last call. It sleeps in the registry's change
// notification; on a registry file too old to have one, it compares a snapshot every 10 ms.
class TChangeSource {
  public:
    TChangeSource();
    // Waits up to `timeout` for a change; returns the identifiers of the variables that changed
    // since the last call (empty after a time-out), each once. Variables added to the registry
    // meanwhile are reported as changed.
    std::vector<int32_t> Wait(std::chrono::milliseconds timeout);
    bool Notified() const { return FNotified; }

  private:
    std::vector<int32_t> WaitNotified(std::chrono::milliseconds timeout);
    std::vector<int32_t> Compare();
    static std::vector<int32_t> AllIds();

    bool FNotified = false;
    uint32_t FSeen = 0;
    std::vector<int32_t> FIds;     // room for one answer of the change log
    std::vector<int32_t> FValues;  // the snapshot, when sampling
};

}  // namespace tools
