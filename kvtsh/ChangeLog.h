// The registry's change log: a sequence number every changing write raises, a ring of the last
// ChangeRingSize changes, and sleeping until the sequence moves (a futex shared by every process
// that maps the file).
#pragma once

#include "Private.h"

#include <atomic>
#include <cstdint>

#include "KVTSh.h"
#include "Layout.h"

namespace kvtsh {

static_assert(std::atomic_ref<uint64_t>::is_always_lock_free, "a ring entry is one atomic store");

class TChangeLog {
  public:
    // Until attached (a version 1 file has no log) writes record nothing and the calls say so.
    // count: the file's variable count; writable: false when this process maps it read-only.
    void Attach(ChangeHeader* header, uint32_t* count, uint32_t capacity, bool writable) {
        FHeader = header;
        FRing = reinterpret_cast<uint64_t*>(header + 1);
        FCount = count;
        FCapacity = capacity;
        FWritable = writable;
    }

    bool Present() const { return FHeader != nullptr; }

    // Called after the write that changed variable id to value. The waiters are read after the
    // sequence is raised, and a waiter announces itself before it reads the sequence, so either
    // the writer sees the waiter or the waiter sees the new sequence: no wake-up is lost.
    void Record(uint32_t id, uint32_t value, bool analog) {
        if (FHeader == nullptr) {
            return;
        }
        const uint32_t sequence = std::atomic_ref<uint32_t>(FHeader->sequence).fetch_add(1) + 1;
        std::atomic_ref<uint64_t>(FRing[sequence & (ChangeRingSize - 1)])
            .store(Pack(sequence, id, value, analog), std::memory_order_release);
        if (std::atomic_ref<uint32_t>(FHeader->waiters).load() != 0) {
            WakeAll();
        }
    }

    // KVTShWaitChange, KVTShReadChanges and KVTShChangedSince on this log.
    int32_t Wait(uint32_t seenSequence, int32_t timeoutMs, uint32_t* newSequence);
    int32_t Read(uint32_t sinceSequence, KVTShChange* changes, uint32_t capacity,
                 uint32_t* newSequence) const;
    int32_t ChangedIds(uint32_t sinceSequence, int32_t* ids, uint32_t capacity,
                       uint32_t* newSequence) const;

    // Ends this process's waits with KVTSH_E_NOT_OPEN and returns once none is left inside the
    // mapping, which may then be replaced.
    void Retire();

  private:
    // An entry: the lap of its sequence plus one (so a zero entry is never valid), the
    // identifier, an analog flag and the value's low 16 bits.
    static uint64_t Pack(uint32_t sequence, uint32_t id, uint32_t value, bool analog) {
        return uint64_t{Tag(sequence)} << 37 | uint64_t{id} << 17 | uint64_t{analog} << 16 |
               (value & 0xFFFF);
    }
    static uint32_t Tag(uint32_t sequence) { return (sequence >> ChangeRingBits) + 1; }

    // The entry of sequence into entry; false when it has been overwritten (or never came).
    bool Fetch(uint32_t sequence, uint64_t& entry) const;
    void WakeAll();

    ChangeHeader* FHeader = nullptr;
    uint64_t* FRing = nullptr;
    uint32_t* FCount = nullptr;
    uint32_t FCapacity = 0;
    bool FWritable = false;
    std::atomic<bool> FRetired{false};
    std::atomic<uint32_t> FActive{0};  // this process's threads inside Wait
};

}  // namespace kvtsh
