/*
 * Supplies real time as nanoseconds since the epoch, from a replacement function or the coarse
 * system clock.
 */
#include "Global/ini/FileClock.h"

#include <time.h>

#include <utility>

namespace Global {

namespace {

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
    // A finer clock could already be ahead of the time stamped on a file that is changed
    // afterwards.
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

void SetFileClock(std::function<std::chrono::nanoseconds()> clock) {
    FileClockReplacement() = std::move(clock);
}

}  // namespace Global
