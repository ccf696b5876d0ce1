#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

namespace kvtmodbus {

// What the server tells of the plant (holding register 0, and whether a write may land): live
// only while the registry's driver holds the lease, KVTConnectStatus is 1 and its
// KVTConnectIndikator was seen to change within the stale time, on the steady clock. A driver
// that hangs keeps its lease and its last status, so only the indicator tells. A registry that
// never had a driver is served as it stands. Time is passed in; the registry is read by the
// caller. Thread-safe: the server's rounds report changes while its clients ask.
class TServedLink {
  public:
    using TClock = std::chrono::steady_clock;

    // The mirror's default: a copy and this server say "down" after the same time.
    static constexpr std::chrono::seconds StaleAfter{3};

    // The indicator changed (was seen to) at now.
    void IndikatorChanged(TClock::time_point now);
    // driverState is a KVTSH_DRIVER_* value (an error counts as gone); status the
    // KVTConnectStatus value read now.
    bool Live(int32_t driverState, int32_t status, TClock::time_point now) const;
    // Why it is not live, for the log; "" while it is.
    std::string Why(int32_t driverState, int32_t status, TClock::time_point now) const;

  private:
    static constexpr TClock::rep Never = 0;
    std::atomic<TClock::rep> FLastChange{Never};  // time_since_epoch
};

}  // namespace kvtmodbus
