/*
 * Stamps each text with the UTC time and writes it to standard error as one line, for all threads
 * that share the object.
 */
#include "TLog.h"

#include <time.h>
#include <unistd.h>

#include <cstdio>

namespace kvtmodbus {

void TLog::Line(const std::string& text) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm utc{};
    gmtime_r(&now.tv_sec, &utc);
    char stamp[96];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d.%03ldZ ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  now.tv_nsec / 1'000'000);
    const std::string line = stamp + std::string("kvtmodbus: ") + text + "\n";
    const std::lock_guard lock(FMutex);
    std::size_t done = 0;
    // write may take only part of the line, so the loop resumes where it stopped; the lock spans
    // all the pieces.
    while (done < line.size()) {
        const ssize_t wrote = write(STDERR_FILENO, line.data() + done, line.size() - done);
        if (wrote <= 0) {
            break;  // nowhere to report it; the bridge goes on
        }
        done += static_cast<std::size_t>(wrote);
    }
}

}  // namespace kvtmodbus
