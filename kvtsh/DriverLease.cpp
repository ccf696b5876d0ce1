// The driver lease: one driver per registry, and a trace in the file that one was there.
#include <fcntl.h>

#include <cerrno>

#include "TRegistryMapping.h"

namespace kvtsh {

namespace {

struct flock LeaseRange(short type) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = DriverLeaseOffset;
    range.l_len = DriverLeaseLength;
    range.l_pid = 0;  // required for locks of an open file description
    return range;
}

}  // namespace

int32_t TRegistryMapping::AcquireDriver() {
    if (FDriver) {
        return 0;
    }
    if (FReadOnly) {
        return KVTSH_E_READ_ONLY;
    }
    if (Stale()) {
        return KVTSH_E_STALE;
    }
    // An open-file-description lock: the kernel drops it when the last descriptor of this open
    // goes, however the process ends, and it does not vanish when some other descriptor of the
    // same file is closed (as a classic record lock would).
    struct flock lease = LeaseRange(F_WRLCK);
    if (::fcntl(FFd, F_OFD_SETLK, &lease) != 0) {
        return errno == EAGAIN || errno == EACCES ? KVTSH_E_DRIVER_BUSY : KVTSH_E_IO;
    }
    int32_t id = Find(DriverLeaseName);
    if (id < 0) {
        id = AddVar(DriverLeaseName, KindByte);
        if (id == KVTSH_E_EXISTS) {  // a third party added it just now
            id = Find(DriverLeaseName);
        }
    }
    const unsigned char held[4] = {1, 0, 0, 0};
    const int32_t result = id < 0 ? id : Store(id, held);
    if (result != 0) {
        struct flock release = LeaseRange(F_UNLCK);
        ::fcntl(FFd, F_OFD_SETLK, &release);
        return result;
    }
    FDriver = true;
    return 0;
}

int32_t TRegistryMapping::DriverState() const {
    if (Stale()) {
        return KVTSH_E_STALE;
    }
    if (FDriver) {
        return KVTSH_DRIVER_PRESENT;
    }
    // The trace is set right after the lease is taken: without it no driver has run yet (or
    // one is starting this instant), and the lock need not be asked.
    const int32_t id = Find(DriverLeaseName);
    unsigned char trace[4] = {};
    if (id < 0 || Read(id, trace) != 0 || trace[0] == 0) {
        return KVTSH_DRIVER_NEVER;
    }
    struct flock probe = LeaseRange(F_WRLCK);
    if (::fcntl(FFd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK) {
        return KVTSH_DRIVER_PRESENT;
    }
    return KVTSH_DRIVER_GONE;
}

}  // namespace kvtsh
