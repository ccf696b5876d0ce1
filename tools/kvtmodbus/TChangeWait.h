#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <vector>

namespace kvtmodbus {

// How a station's thread waits for its next cycle. This one polls: it sleeps until the
// deadline, and each cycle compares the mapped outputs with the values last written.
class TChangeWait {
  public:
    using TClock = std::chrono::steady_clock;

    virtual ~TChangeWait() = default;
    // The registry identifiers of the station's outputs.
    virtual void Watch(std::vector<int32_t> outputs);
    // Returns false at the deadline or soon after stop is set; true earlier when one of the
    // watched outputs may have changed, so that it goes out before the next poll.
    virtual bool WaitUntil(TClock::time_point deadline, const std::atomic<bool>& stop);
};

}  // namespace kvtmodbus
