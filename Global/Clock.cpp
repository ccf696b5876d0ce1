#include "Global/Clock.h"

#include <time.h>

#include <chrono>
#include <ctime>
#include <utility>

namespace Global {

namespace {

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
    return {local.tm_hour, local.tm_min, local.tm_sec,
            static_cast<int>(millis < 0 ? millis + 1000 : millis)};
}

std::function<std::chrono::nanoseconds()>& FileClockReplacement() {
    static std::function<std::chrono::nanoseconds()> clock;
    return clock;
}

}  // namespace

std::chrono::nanoseconds FileClockNow() {
    if (FileClockReplacement()) {
        return FileClockReplacement()();
    }
    timespec now{};
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

void SetFileClock(std::function<std::chrono::nanoseconds()> clock) {
    FileClockReplacement() = std::move(clock);
}

TLocalTime LocalTimeNow() {
    return Replacement() ? Replacement()() : SystemLocalTime();
}

void SetClock(std::function<TLocalTime()> clock) {
    Replacement() = std::move(clock);
}

}  // namespace Global
