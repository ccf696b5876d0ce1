#pragma once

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

}  // namespace Global
