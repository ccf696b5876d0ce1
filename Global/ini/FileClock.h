#pragma once

#include <chrono>
#include <functional>

namespace Global {

// The real-time clock that file times come from (coarse, since the epoch), unless a test has
// replaced it: the INI cache compares a file's times with it.
std::chrono::nanoseconds FileClockNow();

// Tests: replace the file clock; an empty function restores the system's.
void SetFileClock(std::function<std::chrono::nanoseconds()> clock);

}  // namespace Global
