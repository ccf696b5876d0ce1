#include "Global/Log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "Global/Clock.h"
#include "Global/Paths.h"
#include "Global/ini/ReadReport.h"
#include "platform/Errors.h"
#include "platform/FileSystem.h"
#include "platform/PathExpand.h"
#include "platform/StopSignals.h"

namespace Global {

namespace {

// One lock around open, write and close, so lines from two threads never mix.
std::mutex LogMutex;

void AppendPadded(std::string& text, int value, std::size_t width) {
    const std::string digits = std::to_string(value);
    if (digits.size() < width) {
        text.append(width - digits.size(), '0');
    }
    text += digits;
}

void CloseChecked(int fd) {
    if (close(fd) != 0) {
        throw platform::EInOutError(errno, LogName);
    }
}

}  // namespace

std::string TimePrefix() {
    const TLocalTime time = LocalTimeNow();
    std::string prefix;
    prefix.reserve(15);
    AppendPadded(prefix, time.Hour, 2);
    prefix += ':';
    AppendPadded(prefix, time.Minute, 2);
    prefix += ':';
    AppendPadded(prefix, time.Second, 2);
    prefix += '.';
    AppendPadded(prefix, time.Millisecond, 3);
    prefix += " - ";
    return prefix;
}

void WriteLog(std::string_view message) {
    platform::NoteStopProgress();
    std::lock_guard lock(LogMutex);
    // The log is never created here: a log deleted while the program runs is an error.
    // Non-blocking: a FIFO put in its place fails the line instead of stopping the program.
    const int fd = open(LogName.c_str(), O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        throw platform::EInOutError(errno, LogName);
    }
    std::string line = TimePrefix();
    line += message;
    line += "\r\n";
    if (!platform::WriteAll(fd, line)) {
        const int error = errno;
        close(fd);
        throw platform::EInOutError(error, LogName);
    }
    CloseChecked(fd);
}

void CreateLog() {
    std::string keepFailure;
    {
        std::lock_guard lock(LogMutex);
        // A directory that cannot be made shows itself in the open below.
        platform::ForceDirectories(platform::ExtractFilePath(LogName));
        // The previous run's log is what tells why it ended.
        if (std::rename(LogName.c_str(), (LogName + ".1").c_str()) != 0 && errno != ENOENT) {
            keepFailure = std::strerror(errno);
        }
        const int fd = open(LogName.c_str(),
                            O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
        if (fd < 0) {
            throw platform::EInOutError(errno, LogName);
        }
        CloseChecked(fd);
    }
    WriteLog("--------------------------------------------");
    WriteLog("start");
    if (!keepFailure.empty()) {
        WriteLog("Previous log not kept as " + LogName + ".1: " + keepFailure);
    }
}

void ReportReadsToLog() {
    SetReadReporter([](const std::string& message) {
        try {
            WriteLog(message);
        } catch (const std::exception&) {
            // A log that cannot be written reports itself at the next line the program writes.
        }
    });
}

}  // namespace Global
