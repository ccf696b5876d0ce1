#include "Global/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace Global {

namespace {

int LockFd = -1;
std::string LockedName;

}  // namespace

void LockInstance(const std::string& lockName) {
    if (LockFd >= 0 && LockedName == lockName) {
        return;
    }
    ReleaseInstanceLock();
    const int fd =
        open(lockName.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        return;
    }
    // flock belongs to the open file, so the kernel lets go of it when the process dies.
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) {
            continue;
        }
        const bool held = errno == EWOULDBLOCK;
        close(fd);
        if (held) {
            throw EAlreadyRunning(lockName);
        }
        return;
    }
    LockFd = fd;
    LockedName = lockName;
}

void ReleaseInstanceLock() {
    if (LockFd >= 0) {
        close(LockFd);
        LockFd = -1;
        LockedName.clear();
    }
}

}  // namespace Global
