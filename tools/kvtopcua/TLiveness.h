#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace kvtopcua {

using TClock = std::chrono::steady_clock;

// The drivers' truth rule for one registry: the plant is live only while its driver holds the
// lease (or the registry never had one), KVTConnectStatus is 1 and KVTConnectIndikator changed
// within the stale time. Timed on the monotonic clock; fed by the caller, so tests drive it.
class TLiveness {
  public:
    explicit TLiveness(std::chrono::milliseconds staleAfter) : FStaleAfter(staleAfter) {}

    // `driverState`: KVTSH_DRIVER_*; the link variables as read now.
    void Update(int32_t driverState, int32_t status, int32_t indikator, TClock::time_point now);
    bool Live() const { return FLive; }
    // Why it is not live; empty while live.
    const std::string& Reason() const { return FReason; }
    // When the indicator would count as standing still, if nothing changes before.
    std::optional<TClock::time_point> StaleAt() const;

  private:
    std::chrono::milliseconds FStaleAfter;
    std::optional<int32_t> FIndikator;
    std::optional<TClock::time_point> FChanged;  // the indicator, seen to change
    bool FLive = false;
    std::string FReason = "not looked at yet";
};

}  // namespace kvtopcua
