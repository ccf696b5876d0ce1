/*
 * Opens a path and judges the open descriptor, so the answer concerns the very object that was
 * opened.
 */
#include "FileCheck.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kvtmqtt {

std::string WhyUnreadable(const std::string& path) {
    // O_NONBLOCK lets a FIFO without a writer open at once, and O_NOCTTY keeps a terminal from
    // becoming the controlling one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return std::strerror(errno);
    }
    struct stat info {};
    std::string why;
    if (::fstat(fd, &info) != 0) {
        why = std::strerror(errno);
    } else if (S_ISDIR(info.st_mode)) {
        why = "it is a directory";
    } else if (S_ISFIFO(info.st_mode)) {
        why = "it is a FIFO";
    } else if (!S_ISREG(info.st_mode)) {
        why = "it is not a regular file";
    }
    ::close(fd);
    return why;
}

}  // namespace kvtmqtt
