#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kvt {

// The times kvt history and kvt alarms read on the command line and print.

// A time on the command line, as milliseconds since 1970 UTC: "now", a time back from now
// ("-15m", "-8h", "-30d", "-90s"; at most 100000 days), a UTC time "2026-01-03T10:00:00Z" (seconds
// and ".mmm" optional) or the same without "Z" in local time, or milliseconds since 1970
// ("@1767225600000").
std::optional<int64_t> ParseTime(std::string_view text, int64_t nowMs);

// "2026-01-03T10:00:00.000Z".
std::string UtcText(int64_t ms);

}  // namespace kvt
