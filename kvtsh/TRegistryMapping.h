// One process's attachment to a registry file: the mapping and the operations on it.
#pragma once

#include "Private.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include <sys/types.h>

#include "ChangeLog.h"
#include "KVTSh.h"
#include "Layout.h"

namespace kvtsh {

class TRegistryMapping {
  public:
    // How often, in milliseconds, the file at the path is compared with the open one: one stat
    // a quarter second keeps a lost file's notice well within a second after the loss.
    static constexpr int64_t StaleLookInterval = 250;

    // Attaches to the registry at path, creating the standard layout first when no file is
    // there. Returns 0 and the registry, or a KVTSH_E_* code and in why the file and the cause.
    static int32_t Open(const std::string& path, std::unique_ptr<TRegistryMapping>& registry,
                        std::string& why);

    // Unlinks the registry file at path; unless force, only a file that starts like a registry.
    static int32_t Remove(const std::string& path, bool force);

    TRegistryMapping(const TRegistryMapping&) = delete;
    TRegistryMapping& operator=(const TRegistryMapping&) = delete;
    ~TRegistryMapping();

    // Detaches from the file but keeps the address range readable (as zeros, no variables), so
    // a call that raced the close cannot fault; the destructor finally releases it.
    void Retire();

    uint32_t Count() const {
        uint32_t n = std::atomic_ref<uint32_t>(FHeader->count).load(std::memory_order_acquire);
        return n < FCapacity ? n : FCapacity;  // never trust the shared file beyond its geometry
    }

    int32_t Read(int32_t id, void* buffer) const {
        if (static_cast<uint32_t>(id) >= Count()) {
            std::memset(buffer, 0, 4);
            return KVTSH_E_UNKNOWN;
        }
        uint32_t value = std::atomic_ref<uint32_t>(FValues[id]).load(std::memory_order_acquire);
        std::memcpy(buffer, &value, 4);
        return 0;
    }

    // A write through the public calls: every variable but the lease's record.
    int32_t Write(int32_t id, const void* buffer) {
        if (FReadOnly) {
            return KVTSH_E_READ_ONLY;  // the mapping is read-only: a store would fault
        }
        if (static_cast<uint32_t>(id) >= Count()) {
            return KVTSH_E_UNKNOWN;
        }
        if (IsLeaseRecord(id)) {
            return KVTSH_E_PROTECTED;
        }
        return Store(id, buffer);
    }

    // Identifier of the named variable, -1 when there is none.
    int32_t Find(std::string_view name) const;

    int32_t VarInfo(int32_t id, char* name, uint32_t nameSize, int32_t* kind) const;
    // Adds a variable through the public call: any name but the lease's record.
    int32_t CreateVar(std::string_view name, uint32_t kind);
    void FillInfo(KVTShInfo& info) const;
    TChangeLog& Changes() { return FChanges; }

    // The driver lease (DriverLease.cpp). Callers keep the registry from being retired meanwhile.
    int32_t AcquireDriver();
    int32_t DriverState() const;

    // Whether an earlier look found the file lost; one load. Any thread.
    bool KnownStale() const { return FStale.load(std::memory_order_relaxed); }

    // Whether the file at the path is no longer the one mapped here, or was cut short; looks at
    // most every StaleLookInterval and remembers the answer (StaleCheck.cpp). Any thread.
    bool Stale() const {
        if (FStale.load(std::memory_order_relaxed)) {
            return true;
        }
        const int64_t now = CoarseMilliseconds();
        return now >= FNextCheck.load(std::memory_order_relaxed) && CheckFile(now);
    }

  private:
    TRegistryMapping() = default;
    int32_t Attach(int fd, std::string& why);
    static int64_t CoarseMilliseconds();
    bool CheckFile(int64_t now) const;
    int32_t AddVar(std::string_view name, uint32_t kind);

    // Only the lease calls may change the record: a plain write of 0 would make a gone driver's
    // last values pass for live ones. The first byte spares most writes the comparison.
    bool IsLeaseRecord(int32_t id) const {
        const char* name = FDescriptors[id].name;
        return name[0] == DriverLeaseName[0] && std::strncmp(name, DriverLeaseName, NameField) == 0;
    }

    int32_t Store(int32_t id, const void* buffer) {
        const auto* bytes = static_cast<const unsigned char*>(buffer);
        uint32_t value = bytes[0];
        if (FDescriptors[id].kind == KindAnalog) {
            auto word = static_cast<int16_t>(static_cast<uint16_t>(bytes[0] | bytes[1] << 8));
            value = static_cast<uint32_t>(static_cast<int32_t>(word));
        }
        std::atomic_ref<uint32_t> slot(FValues[id]);
        if (slot.load(std::memory_order_relaxed) == value) {
            return 0;  // not a change: nothing to tell the waiters
        }
        slot.store(value, std::memory_order_release);
        FChanges.Record(static_cast<uint32_t>(id), value, FDescriptors[id].kind == KindAnalog);
        return 0;
    }

    std::string FPath;
    int FFd = -1;
    void* FBase = nullptr;
    size_t FSize = 0;
    bool FCreated = false;
    bool FReadOnly = false;
    bool FDriver = false;  // this process holds the driver lease
    dev_t FDevice = 0;     // identity of the file opened, to notice another one at the path
    ino_t FInode = 0;
    mutable std::atomic<int64_t> FNextCheck{0};
    mutable std::atomic<bool> FStale{false};
    FileHeader* FHeader = nullptr;
    VarDescriptor* FDescriptors = nullptr;
    uint32_t* FValues = nullptr;
    uint32_t* FIndex = nullptr;
    uint32_t FCapacity = 0;
    uint32_t FSlotMask = 0;
    uint32_t FVersion = 0;
    TChangeLog FChanges;
};

}  // namespace kvtsh
