// The C ABI over TRegistryMapping: one process-wide registry, opened and closed under a mutex, read
// and written without locks.
#include "KVTSh.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "TRegistryMapping.h"

namespace {

std::mutex OpenCloseMutex;
std::atomic<kvtsh::TRegistryMapping*> OpenRegistry{nullptr};

// Registries closed recently stay reserved (see TRegistryMapping::Retire) so that a call racing the
// close in another thread cannot touch unmapped memory; only the oldest of many are released.
// The reserve is address space only: untouched zero pages take no memory.
constexpr size_t RetiredKept = 256;
std::unique_ptr<kvtsh::TRegistryMapping> Retired[RetiredKept];
size_t NextRetired = 0;

struct Counters {
    std::atomic<uint64_t> reads{0};
    std::atomic<uint64_t> writes{0};
    std::atomic<uint64_t> lookups{0};
} CallCounters;

// A plain load and store, not a locked add: the counters must not slow the channel reads.
inline uint64_t Tally(std::atomic<uint64_t>& counter) {
    const uint64_t calls = counter.load(std::memory_order_relaxed) + 1;
    counter.store(calls, std::memory_order_relaxed);
    return calls;
}

// Calls by identifier look at the file only every so many calls: reading even the coarse clock
// would cost them more than the rest of the call.
constexpr uint64_t StaleLookEvery = 64;

inline kvtsh::TRegistryMapping* Current() {
    return OpenRegistry.load(std::memory_order_acquire);
}

// Why the last KVTShOpen failed; guarded by OpenCloseMutex.
std::string LastOpenError;

std::string RegistryPath() {
    const char* fromEnvironment = std::getenv("KVTSH_REGISTRY");
    if (fromEnvironment != nullptr && *fromEnvironment != '\0') {
        return fromEnvironment;
    }
    // The package makes /run/kvtsh for the kvtsh group; without it, the old shared place.
    struct stat st {};
    return ::stat("/run/kvtsh", &st) == 0 && S_ISDIR(st.st_mode) ? "/run/kvtsh/registry"
                                                                 : "/dev/shm/kvtsh";
}

// The registry for a call on variables: null when none is open or it is stale (failure says
// which). calls, the caller's tally, decides whether a call by identifier looks at the file.
inline kvtsh::TRegistryMapping* Live(int32_t& failure, uint64_t calls = 0) {
    kvtsh::TRegistryMapping* registry = Current();
    if (registry == nullptr) {
        failure = KVTSH_E_NOT_OPEN;
        return nullptr;
    }
    if (calls % StaleLookEvery == 0 ? registry->Stale() : registry->KnownStale()) {
        failure = KVTSH_E_STALE;
        return nullptr;
    }
    return registry;
}

// Caller holds OpenCloseMutex.
void Retire(kvtsh::TRegistryMapping* registry) {
    registry->Retire();
    Retired[NextRetired].reset(registry);
    NextRetired = (NextRetired + 1) % RetiredKept;
}

}  // namespace

extern "C" {

KVTSH_API int32_t KVTShOpen(const char* /*programPath: names the caller only*/) {
    std::lock_guard lock(OpenCloseMutex);
    if (Current() != nullptr) {
        return KVTSH_E_ALREADY_OPEN;
    }
    std::unique_ptr<kvtsh::TRegistryMapping> registry;
    int32_t result = kvtsh::TRegistryMapping::Open(RegistryPath(), registry, LastOpenError);
    if (result == 0) {
        OpenRegistry.store(registry.release(), std::memory_order_release);
    }
    return result;
}

KVTSH_API int32_t KVTShClose(void) {
    std::lock_guard lock(OpenCloseMutex);
    kvtsh::TRegistryMapping* registry = OpenRegistry.exchange(nullptr, std::memory_order_acq_rel);
    if (registry == nullptr) {
        return KVTSH_E_NOT_OPEN;
    }
    Retire(registry);
    return 0;
}

KVTSH_API int32_t KVTShReopen(void) {
    std::lock_guard lock(OpenCloseMutex);
    kvtsh::TRegistryMapping* old = Current();
    if (old != nullptr && !old->Stale()) {
        return KVTSH_E_ALREADY_OPEN;
    }
    const std::string path = RegistryPath();
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) {
        LastOpenError = path + ": no registry file there";  // a reader does not make one
        return KVTSH_E_MISSING;
    }
    std::unique_ptr<kvtsh::TRegistryMapping> registry;
    const int32_t result = kvtsh::TRegistryMapping::Open(path, registry, LastOpenError);
    if (result != 0) {
        return result;
    }
    // Readers switch to the new file in one step; calls racing it finish on the old mapping.
    OpenRegistry.store(registry.release(), std::memory_order_release);
    if (old != nullptr) {
        Retire(old);
    }
    return 0;
}

KVTSH_API int32_t KVTShGetIdentVarName(const char* name) {
    Tally(CallCounters.lookups);
    if (name == nullptr) {
        return KVTSH_E_BAD_ARGUMENT;
    }
    int32_t failure = 0;
    kvtsh::TRegistryMapping* registry = Live(failure);
    return registry == nullptr ? failure : registry->Find(name);
}

KVTSH_API int32_t KVTShReadVar(int32_t id, void* buffer) {
    const uint64_t calls = Tally(CallCounters.reads);
    int32_t failure = 0;
    kvtsh::TRegistryMapping* registry = Live(failure, calls);
    if (registry == nullptr) {
        // A lost file's values are no longer anyone's: they must not pass for the plant's.
        if (failure == KVTSH_E_STALE && buffer != nullptr) {
            std::memset(buffer, 0, 4);
        }
        return failure;
    }
    if (buffer == nullptr) {
        return KVTSH_E_BAD_ARGUMENT;
    }
    return registry->Read(id, buffer);
}

KVTSH_API int32_t KVTShWriteVar(int32_t id, const void* buffer) {
    const uint64_t calls = Tally(CallCounters.writes);
    int32_t failure = 0;
    kvtsh::TRegistryMapping* registry = Live(failure, calls);
    if (registry == nullptr) {
        return failure;
    }
    if (buffer == nullptr) {
        return KVTSH_E_BAD_ARGUMENT;
    }
    return registry->Write(id, buffer);
}

KVTSH_API int32_t KVTShReadVarName(const char* name, void* buffer) {
    Tally(CallCounters.reads);
    int32_t failure = 0;
    kvtsh::TRegistryMapping* registry = Live(failure);
    if (registry == nullptr) {
        if (failure == KVTSH_E_STALE && buffer != nullptr) {
            std::memset(buffer, 0, 4);
        }
        return failure;
    }
    if (name == nullptr || buffer == nullptr) {
        return KVTSH_E_BAD_ARGUMENT;
    }
    int32_t id = registry->Find(name);
    if (id < 0) {
        std::memset(buffer, 0, 4);
        return KVTSH_E_UNKNOWN;
    }
    return registry->Read(id, buffer);
}

KVTSH_API int32_t KVTShWriteVarName(const char* name, const void* buffer) {
    Tally(CallCounters.writes);
    int32_t failure = 0;
    kvtsh::TRegistryMapping* registry = Live(failure);
    if (registry == nullptr) {
        return failure;
    }
    if (name == nullptr || buffer == nullptr) {
        return KVTSH_E_BAD_ARGUMENT;
    }
    int32_t id = registry->Find(name);
    return id < 0 ? KVTSH_E_UNKNOWN : registry->Write(id, buffer);
}

KVTSH_API const char* KVTShStrError(int32_t code) {
    if (code >= 0) {
        return "success";
    }
    switch (code) {
        case -1:
            return "no variable with that name";
        case KVTSH_E_NOT_OPEN:
            return "no registry is open";
        case KVTSH_E_UNKNOWN:
            return "no variable with that identifier or name";
        case KVTSH_E_BAD_ARGUMENT:
            return "invalid argument (null pointer, bad name or kind, or buffer too small)";
        case KVTSH_E_IO:
            return "the registry file could not be opened, created or mapped";
        case KVTSH_E_FORMAT:
            return "the file is not a registry of this version, or it is damaged";
        case KVTSH_E_ALREADY_OPEN:
            return "a registry is already open in this process";
        case KVTSH_E_EXISTS:
            return "a variable of that name already exists";
        case KVTSH_E_FULL:
            return "the registry has no room for another variable";
        case KVTSH_E_MISSING:
            return "there is no registry file";
        case KVTSH_E_DRIVER_BUSY:
            return "another process already drives this registry (holds its driver lease)";
        case KVTSH_E_READ_ONLY:
            return "the registry is open read-only: this user may not write it";
        case KVTSH_E_UNSAFE:
            return "refused: another user could have planted the registry file or may write it";
        case KVTSH_E_STALE:
            return "the registry file was removed, replaced or cut short since it was opened";
        case KVTSH_E_PROTECTED:
            return "KVTDriverLease records the driver lease: only the lease calls change it";
        case KVTSH_E_TIMEOUT:
            return "nothing changed within the time-out";
        case KVTSH_E_CHANGES_LOST:
            return "the changes since that sequence can no longer be told";
        default:
            return "unknown error";
    }
}

KVTSH_API int32_t KVTShRegistryPath(char* buffer, uint32_t size) {
    std::string path = RegistryPath();
    if (buffer == nullptr || path.size() >= size) {
        return KVTSH_E_BAD_ARGUMENT;
    }
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return static_cast<int32_t>(path.size());
}

KVTSH_API int32_t KVTShGetInfo(KVTShInfo* info) {
    if (info == nullptr) {
        return KVTSH_E_BAD_ARGUMENT;
    }
    kvtsh::TRegistryMapping* registry = Current();
    if (registry == nullptr) {
        return KVTSH_E_NOT_OPEN;
    }
    registry->FillInfo(*info);
    return 0;
}

KVTSH_API int32_t KVTShVarInfo(int32_t id, char* name, uint32_t nameSize, int32_t* kind) {
    int32_t failure = 0;
    kvtsh::TRegistryMapping* registry = Live(failure);
    return registry == nullptr ? failure : registry->VarInfo(id, name, nameSize, kind);
}

KVTSH_API int32_t KVTShCreateVar(const char* name, int32_t kind) {
    if (name == nullptr || kind < 0) {
        return KVTSH_E_BAD_ARGUMENT;
    }
    std::lock_guard lock(OpenCloseMutex);  // keeps the file descriptor alive while we lock it
    int32_t failure = 0;
    kvtsh::TRegistryMapping* registry = Live(failure);
    if (registry == nullptr) {
        return failure;
    }
    return registry->CreateVar(name, static_cast<uint32_t>(kind));
}

KVTSH_API int32_t KVTShRemove(int32_t force) {
    return kvtsh::TRegistryMapping::Remove(RegistryPath(), force != 0);
}

KVTSH_API int32_t KVTShOpenError(char* buffer, uint32_t size) {
    std::lock_guard lock(OpenCloseMutex);
    if (buffer == nullptr || LastOpenError.size() >= size) {
        return KVTSH_E_BAD_ARGUMENT;
    }
    std::memcpy(buffer, LastOpenError.c_str(), LastOpenError.size() + 1);
    return static_cast<int32_t>(LastOpenError.size());
}

KVTSH_API int32_t KVTShAcquireDriver(void) {
    std::lock_guard lock(OpenCloseMutex);  // keeps the file descriptor alive while we lock it
    kvtsh::TRegistryMapping* registry = Current();
    return registry == nullptr ? KVTSH_E_NOT_OPEN : registry->AcquireDriver();
}

KVTSH_API int32_t KVTShDriverState(void) {
    std::lock_guard lock(OpenCloseMutex);
    kvtsh::TRegistryMapping* registry = Current();
    return registry == nullptr ? KVTSH_E_NOT_OPEN : registry->DriverState();
}

KVTSH_API int32_t KVTShGetCounters(KVTShCounters* counters) {
    if (counters == nullptr) {
        return KVTSH_E_BAD_ARGUMENT;
    }
    counters->reads = CallCounters.reads.load(std::memory_order_relaxed);
    counters->writes = CallCounters.writes.load(std::memory_order_relaxed);
    counters->lookups = CallCounters.lookups.load(std::memory_order_relaxed);
    return 0;
}

KVTSH_API int32_t KVTShWaitChange(uint32_t seenSequence, int32_t timeoutMs, uint32_t* newSequence) {
    int32_t failure = 0;
    kvtsh::TRegistryMapping* registry = Live(failure);
    if (registry == nullptr) {
        return failure;
    }
    return registry->Changes().Wait(seenSequence, timeoutMs, newSequence);
}

KVTSH_API int32_t KVTShChangedSince(uint32_t sinceSequence, int32_t* ids, uint32_t capacity,
                                    uint32_t* newSequence) {
    int32_t failure = 0;
    kvtsh::TRegistryMapping* registry = Live(failure);
    if (registry == nullptr) {
        return failure;
    }
    if ((ids == nullptr && capacity != 0) || newSequence == nullptr) {
        return KVTSH_E_BAD_ARGUMENT;
    }
    return registry->Changes().ChangedIds(sinceSequence, ids, capacity, newSequence);
}

KVTSH_API int32_t KVTShReadChanges(uint32_t sinceSequence, KVTShChange* changes, uint32_t capacity,
                                   uint32_t* newSequence) {
    int32_t failure = 0;
    kvtsh::TRegistryMapping* registry = Live(failure);
    if (registry == nullptr) {
        return failure;
    }
    if ((changes == nullptr && capacity != 0) || newSequence == nullptr) {
        return KVTSH_E_BAD_ARGUMENT;
    }
    return registry->Changes().Read(sinceSequence, changes, capacity, newSequence);
}

}  // extern "C"
