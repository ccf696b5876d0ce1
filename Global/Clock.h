#pragma once

#include <chrono>
#include <functional>

namespace Global {

// A local wall-clock time of day.
struct TLocalTime {
    int Hour = 0;         // 0..23
    int Minute = 0;       // 0..59
    int Second = 0;       // 0..59 (60 on a leap second)
    int Millisecond = 0;  // 0..999
};

// The current local time, from the system clock unless a test has replaced it.
TLocalTime LocalTimeNow();

// Tests: replace the clock; an empty function restores the system clock.
void SetClock(std::function<TLocalTime()> clock);

// The real-time clock that file times come from (coarse, since the epoch), unless a test has
// replaced it: the INI cache compares a file's times with it.
std::chrono::nanoseconds FileClockNow();

// Tests: replace the file clock; an empty function restores the system's.
void SetFileClock(std::function<std::chrono::nanoseconds()> clock);

}  // namespace Global
