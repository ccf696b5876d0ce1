#include "TEventLog.h"

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <utility>

namespace tools {

TEventLog::TSink TEventLog::StandardError() {
    return [](const std::string& line) {
        std::size_t done = 0;
        while (done < line.size()) {
            const ssize_t wrote = write(STDERR_FILENO, line.data() + done, line.size() - done);
            if (wrote <= 0) {
                break;  // nowhere to report it; the tool goes on
            }
            done += static_cast<std::size_t>(wrote);
        }
    };
}

std::string TEventLog::UtcStamp() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);  // a stamp for people to read, never a measure of time
    tm utc{};
    gmtime_r(&now.tv_sec, &utc);
    char stamp[96];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d.%03ldZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  now.tv_nsec / 1'000'000);
    return stamp;
}

TEventLog::TEventLog(std::string program, TSink sink, TStamp stamp)
    : FProgram(std::move(program)), FSink(std::move(sink)), FStamp(std::move(stamp)) {}

TEventLog::TEventLog(std::string program, std::ostream& out)
    : TEventLog(std::move(program),
                [&out](const std::string& line) { out << line << std::flush; }) {}

void TEventLog::Line(const std::string& text) {
    const std::string line = FStamp() + " " + FProgram + ": " + text + "\n";
    const std::lock_guard lock(FMutex);
    FSink(line);
}

}  // namespace tools
