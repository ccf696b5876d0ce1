#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kvtmqtt {

// A reading of one publisher's clock (the time since boot, sleep included), "INSTANCE MS": what
// PREFIX/$clock carries and what the deadline of a /set names. The instance says whose clock it is:
// readings of different runs of the publisher (or of different machines) are never compared.
struct TClockStamp {
    std::string Instance;
    int64_t Ms = 0;

    // The stamp of `instance`'s clock at `now`, in whole milliseconds (rounded down).
    static TClockStamp At(std::string instance, std::chrono::steady_clock::time_point now);
    // One instance id (1 to 64 visible ASCII characters), one blank and 1 to 18 decimal digits;
    // anything else is no stamp.
    static std::optional<TClockStamp> Parse(std::string_view text);
    std::string Text() const;
};

}  // namespace kvtmqtt
