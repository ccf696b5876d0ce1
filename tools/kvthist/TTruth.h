#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kvthist {

// What the registry says about the plant at one moment.
struct TLinkReading {
    int32_t FDriverState = 0;  // a KVTSH_DRIVER_* value, or a negative error (registry lost)
    int32_t FStatus = 0;       // KVTConnectStatus
    int32_t FIndikator = 0;    // KVTConnectIndikator
};

// The truth rule for the recording: the plant is live only while its driver holds the lease
// (or the registry never had one, as for the panel), KVTConnectStatus is 1 and the indicator
// has been seen to change since the historian started and within the last `staleAfterMs`, all
// on a monotonic clock.
class TTruth {
  public:
    explicit TTruth(int64_t staleAfterMs) : FStaleAfterMs(staleAfterMs) {}

    // Nothing while live, else why not.
    std::optional<std::string> Judge(const TLinkReading& reading, int64_t monoMs);
    // When the verdict may change without a change in the registry: the indicator going stale.
    std::optional<int64_t> NextDeadlineMs() const;

  private:
    int64_t FStaleAfterMs;
    bool FFirst = true;
    int32_t FLastIndikator = 0;
    std::optional<int64_t> FIndikatorChangedMs;
};

}  // namespace kvthist
