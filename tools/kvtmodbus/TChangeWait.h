#pragma once

#include <atomic>
#include <chrono>

namespace kvtmodbus {

// How a station's thread waits for its next cycle. Polling: it sleeps until the deadline, and
// each cycle compares the mapped outputs with the values last written.
class TChangeWait {
  public:
    using TClock = std::chrono::steady_clock;

    virtual ~TChangeWait() = default;
    // Returns at the deadline, or soon after stop is set.
    virtual void WaitUntil(TClock::time_point deadline, const std::atomic<bool>& stop);
};

}  // namespace kvtmodbus
