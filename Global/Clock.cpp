/*
 * Gives the local time of day with milliseconds, from a replacement function when one is set and
 * from the system clock otherwise.
 */
#include "Global/Clock.h"

#include <time.h>

#include <chrono>
#include <ctime>
#include <utility>

namespace Global {

namespace {

// Built on first use, so a call during static initialisation already finds it constructed.
std::function<TLocalTime()>& Replacement() {
    static std::function<TLocalTime()> clock;
    return clock;
}

TLocalTime SystemLocalTime() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    const auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    // The remainder is negative before 1970, so -1 becomes 999 and the field stays in 0..999.
    return {local.tm_hour, local.tm_min, local.tm_sec,
            static_cast<int>(millis < 0 ? millis + 1000 : millis)};
}

}  // namespace

TLocalTime LocalTimeNow() {
    return Replacement() ? Replacement()() : SystemLocalTime();
}

void SetClock(std::function<TLocalTime()> clock) {
    Replacement() = std::move(clock);
}

}  // namespace Global
