/*
 * Reads a one-line password through a single descriptor, checking the file's mode, type and size
 * before its content.
 */
#include "TPasswordFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kvtmqtt {

namespace {

constexpr size_t MaxPasswordFile = 1024;

}  // namespace

std::optional<std::string> ReadPasswordFile(const std::string& path, std::string* why) {
    std::string ignored;
    std::string& reason = why != nullptr ? *why : ignored;
    // Preset for the later refusals that set no text of their own; meaningful only when nothing is
    // returned.
    reason = "one line in a regular file of at most 1 KiB";
    // O_NONBLOCK keeps the open from hanging on a FIFO without a writer, before the type check can
    // refuse it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        reason = std::strerror(errno);
        return std::nullopt;
    }
    struct stat info {};
    std::string text;
    if (::fstat(fd, &info) == 0 && (info.st_mode & (S_IROTH | S_IWOTH)) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
        reason = std::string("its mode ") + mode + " lets others at it; chmod o-rw it";
        ::close(fd);
        return std::nullopt;
    }
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
        static_cast<size_t>(info.st_size) <= MaxPasswordFile) {
        // One byte over the limit, so a file that grows after fstat is noticed: 1025 bytes read
        // are refused below.
        char buffer[MaxPasswordFile + 1];
        ssize_t got = 0;
        while (text.size() <= MaxPasswordFile && (got = ::read(fd, buffer, sizeof buffer)) > 0) {
            text.append(buffer, static_cast<size_t>(got));
        }
        // A failed read drops the part already read, so half a password is never returned.
        if (got < 0) {
            text.clear();
        }
    }
    ::close(fd);
    if (text.size() > MaxPasswordFile) {
        return std::nullopt;
    }
    const size_t end = text.find_first_of("\r\n");
    const std::string password = text.substr(0, end);
    // "pw\r\n" gives "pw"; "pw\nx" is refused for the text after the line end.
    if (password.empty() ||
        (end != std::string::npos && text.find_first_not_of("\r\n", end) != std::string::npos)) {
        return std::nullopt;
    }
    return password;
}

}  // namespace kvtmqtt
