// Noticing that the registry file was removed, replaced or cut short under an open registry.
#include <sys/stat.h>
#include <time.h>

#include <cerrno>

#include "TRegistryMapping.h"

namespace kvtsh {

// The coarse clock is read without a system call, so every call on a variable can afford it.
int64_t TRegistryMapping::CoarseMilliseconds() {
    struct timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1'000'000;
}

bool TRegistryMapping::CheckFile(int64_t now) const {
    int64_t due = FNextCheck.load(std::memory_order_relaxed);
    // One thread looks per interval; the others go on with the answer of the last look.
    if (now < due || !FNextCheck.compare_exchange_strong(due, now + StaleLookInterval,
                                                         std::memory_order_relaxed)) {
        return FStale.load(std::memory_order_relaxed);
    }
    // The path, not the descriptor: a removed file is still open here, and the name is what the
    // other programs open.
    struct stat st {};
    bool stale = false;
    if (::stat(FPath.c_str(), &st) != 0) {
        stale = errno == ENOENT || errno == ENOTDIR;
    } else {
        stale = st.st_dev != FDevice || st.st_ino != FInode ||
                static_cast<uint64_t>(st.st_size) < FSize;
    }
    if (stale) {
        FStale.store(true, std::memory_order_relaxed);
    }
    return stale;
}

}  // namespace kvtsh
