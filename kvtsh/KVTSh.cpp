// The C ABI over TRegistry: one process-wide registry, opened and closed under a mutex, read and
// written without locks.
#include "KVTSh.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "TRegistry.h"

namespace {

std::mutex gOpenClose;
std::atomic<kvtsh::TRegistry*> gRegistry{nullptr};

// Registries closed recently stay reserved (see TRegistry::Retire) so that a call racing the
// close in another thread cannot touch unmapped memory; only the oldest of many are released.
// The reserve is address space only: untouched zero pages take no memory.
constexpr size_t kRetiredKept = 256;
std::unique_ptr<kvtsh::TRegistry> gRetired[kRetiredKept];
size_t gNextRetired = 0;

struct Counters {
    std::atomic<uint64_t> reads{0};
    std::atomic<uint64_t> writes{0};
    std::atomic<uint64_t> lookups{0};
} gCounters;

// A plain load and store, not a locked add: the counters must not slow the channel reads.
inline void Tally(std::atomic<uint64_t>& counter) {
    counter.store(counter.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

inline kvtsh::TRegistry* Current() {
    return gRegistry.load(std::memory_order_acquire);
}

std::string RegistryPath() {
    const char* fromEnvironment = std::getenv("KVTSH_REGISTRY");
    return fromEnvironment != nullptr && *fromEnvironment != '\0' ? fromEnvironment
                                                                  : "/dev/shm/kvtsh";
}

}  // namespace

extern "C" {

KVTSH_API int32_t KVTShOpen(const char* /*programPath: names the caller only*/) {
    std::lock_guard lock(gOpenClose);
    if (Current() != nullptr) {
        return KVTSH_E_ALREADY_OPEN;
    }
    std::unique_ptr<kvtsh::TRegistry> registry;
    int32_t result = kvtsh::TRegistry::Open(RegistryPath(), registry);
    if (result == 0) {
        gRegistry.store(registry.release(), std::memory_order_release);
    }
    return result;
}

KVTSH_API int32_t KVTShClose(void) {
    std::lock_guard lock(gOpenClose);
    kvtsh::TRegistry* registry = gRegistry.exchange(nullptr, std::memory_order_acq_rel);
    if (registry == nullptr) {
        return KVTSH_E_NOT_OPEN;
    }
    registry->Retire();
    gRetired[gNextRetired].reset(registry);
    gNextRetired = (gNextRetired + 1) % kRetiredKept;
    return 0;
}

KVTSH_API int32_t KVTShGetIdentVarName(const char* name) {
    Tally(gCounters.lookups);
    if (name == nullptr) {
        return KVTSH_E_BAD_ARGUMENT;
    }
    kvtsh::TRegistry* registry = Current();
    if (registry == nullptr) {
        return KVTSH_E_NOT_OPEN;
    }
    return registry->Find(name);
}

KVTSH_API int32_t KVTShReadVar(int32_t id, void* buffer) {
    Tally(gCounters.reads);
    kvtsh::TRegistry* registry = Current();
    if (registry == nullptr) {
        return KVTSH_E_NOT_OPEN;
    }
    if (buffer == nullptr) {
        return KVTSH_E_BAD_ARGUMENT;
    }
    return registry->Read(id, buffer);
}

KVTSH_API int32_t KVTShWriteVar(int32_t id, const void* buffer) {
    Tally(gCounters.writes);
    kvtsh::TRegistry* registry = Current();
    if (registry == nullptr) {
        return KVTSH_E_NOT_OPEN;
    }
    if (buffer == nullptr) {
        return KVTSH_E_BAD_ARGUMENT;
    }
    return registry->Write(id, buffer);
}

KVTSH_API int32_t KVTShReadVarName(const char* name, void* buffer) {
    Tally(gCounters.reads);
    kvtsh::TRegistry* registry = Current();
    if (registry == nullptr) {
        return KVTSH_E_NOT_OPEN;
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
    Tally(gCounters.writes);
    kvtsh::TRegistry* registry = Current();
    if (registry == nullptr) {
        return KVTSH_E_NOT_OPEN;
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
    kvtsh::TRegistry* registry = Current();
    if (registry == nullptr) {
        return KVTSH_E_NOT_OPEN;
    }
    registry->FillInfo(*info);
    return 0;
}

KVTSH_API int32_t KVTShVarInfo(int32_t id, char* name, uint32_t nameSize, int32_t* kind) {
    kvtsh::TRegistry* registry = Current();
    if (registry == nullptr) {
        return KVTSH_E_NOT_OPEN;
    }
    return registry->VarInfo(id, name, nameSize, kind);
}

KVTSH_API int32_t KVTShCreateVar(const char* name, int32_t kind) {
    if (name == nullptr || kind < 0) {
        return KVTSH_E_BAD_ARGUMENT;
    }
    std::lock_guard lock(gOpenClose);  // keeps the file descriptor alive while we lock it
    kvtsh::TRegistry* registry = Current();
    if (registry == nullptr) {
        return KVTSH_E_NOT_OPEN;
    }
    return registry->CreateVar(name, static_cast<uint32_t>(kind));
}

KVTSH_API int32_t KVTShRemove(int32_t force) {
    return kvtsh::TRegistry::Remove(RegistryPath(), force != 0);
}

KVTSH_API int32_t KVTShGetCounters(KVTShCounters* counters) {
    if (counters == nullptr) {
        return KVTSH_E_BAD_ARGUMENT;
    }
    counters->reads = gCounters.reads.load(std::memory_order_relaxed);
    counters->writes = gCounters.writes.load(std::memory_order_relaxed);
    counters->lookups = gCounters.lookups.load(std::memory_order_relaxed);
    return 0;
}

}  // extern "C"
