#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

namespace kvtmqtt {

// Tells which registry variables changed since the last call.
class TChangeSource {
  public:
    TChangeSource();
    // Waits up to `timeout` for a change; returns the identifiers of the variables whose value
    // differs from the last call (empty after a time-out). Variables added to the registry
    // meanwhile are reported as changed.
    std::vector<int32_t> Wait(std::chrono::milliseconds timeout);

  private:
    std::vector<int32_t> Compare();
    std::vector<int32_t> FValues;
};

}  // namespace kvtmqtt
