#include "ChangeLog.h"

#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <vector>

namespace kvtsh {

namespace {

// Shared futex operations (no FUTEX_PRIVATE_FLAG): the word lives in a file other processes map.
long Futex(uint32_t* word, int operation, uint32_t value, const timespec* deadline) {
    return ::syscall(SYS_futex, word, operation, value, deadline, nullptr, FUTEX_BITSET_MATCH_ANY);
}

timespec DeadlineAfter(int32_t timeoutMs) {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    t.tv_sec += timeoutMs / 1000;
    t.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
    if (t.tv_nsec >= 1000000000L) {
        t.tv_sec += 1;
        t.tv_nsec -= 1000000000L;
    }
    return t;
}

bool Earlier(const timespec& a, const timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

bool Passed(const timespec& deadline) {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return !Earlier(now, deadline);
}

// A process that maps the file read-only cannot announce its wait, so no writer wakes it: it
// looks at the sequence this often instead.
constexpr int32_t UnannouncedLookMs = 50;

// A writer publishes its entry just after raising the sequence; if it is descheduled (or killed)
// in between, the entry is waited for this long and then counted as lost.
constexpr int32_t PendingWaitMs = 20;

int32_t EntryId(uint64_t entry) {
    return static_cast<int32_t>((entry >> 17) & 0xFFFFF);
}

int32_t EntryValue(uint64_t entry) {
    const auto low = static_cast<uint16_t>(entry & 0xFFFF);
    return (entry >> 16 & 1) != 0 ? static_cast<int16_t>(low) : low & 0xFF;
}

}  // namespace

// The waiters woken here are taken off the count at once, so the writes that follow while they
// are still waking up make no system call; each announces itself again before it sleeps again.
void TChangeLog::WakeAll() {
    const long woken = Futex(&FHeader->sequence, FUTEX_WAKE, INT_MAX, nullptr);
    if (woken > 0) {
        std::atomic_ref<uint32_t>(FHeader->waiters).fetch_sub(static_cast<uint32_t>(woken));
    }
}

int32_t TChangeLog::Wait(uint32_t seenSequence, int32_t timeoutMs, uint32_t* newSequence) {
    if (FHeader == nullptr) {
        return KVTSH_E_FORMAT;
    }
    std::atomic_ref<uint32_t> sequence(FHeader->sequence);
    std::atomic_ref<uint32_t> waiters(FHeader->waiters);
    const timespec deadline = DeadlineAfter(timeoutMs < 0 ? 0 : timeoutMs);
    FActive.fetch_add(1);
    int32_t result = KVTSH_E_TIMEOUT;
    uint32_t current = sequence.load();
    if (FRetired.load()) {
        result = KVTSH_E_NOT_OPEN;
    } else if (current != seenSequence) {
        result = 0;
    } else if (timeoutMs != 0) {
        for (;;) {
            // Announce, then look: a writer that raises the sequence after our look sees us.
            if (FWritable) {
                waiters.fetch_add(1);
            }
            current = sequence.load();
            if (current != seenSequence || FRetired.load()) {
                result = current != seenSequence ? 0 : KVTSH_E_NOT_OPEN;
                if (FWritable) {
                    waiters.fetch_sub(1);
                }
                break;
            }
            const timespec* until = timeoutMs < 0 ? nullptr : &deadline;
            timespec look{};
            if (!FWritable) {
                look = DeadlineAfter(UnannouncedLookMs);
                if (until == nullptr || Earlier(look, *until)) {
                    until = &look;
                }
            }
            if (Futex(&FHeader->sequence, FUTEX_WAIT_BITSET, seenSequence, until) == 0) {
                continue;  // woken, and taken off the count by the waker
            }
            const int error = errno;
            if (FWritable) {
                waiters.fetch_sub(1);
            }
            // The word moved before we slept (EAGAIN), or a read-only look is due: look again.
            // A time-out or a signal ends the wait; the sequence may have moved just before.
            if ((error == ETIMEDOUT && until != &look) || error == EINTR) {
                current = sequence.load();
                result = current != seenSequence ? 0 : KVTSH_E_TIMEOUT;
                break;
            }
        }
    }
    FActive.fetch_sub(1);
    if (result != KVTSH_E_NOT_OPEN && newSequence != nullptr) {
        *newSequence = current;
    }
    return result;
}

void TChangeLog::Retire() {
    FRetired.store(true);
    if (FHeader == nullptr) {
        return;
    }
    // A waiter may have looked at FRetired just before we set it and be about to sleep: wake
    // until every one has left. Other processes' waiters wake too, see nothing new and sleep on.
    // A read-only mapping cannot take the woken off the count: there waiters look every
    // UnannouncedLookMs anyway.
    while (FActive.load() != 0) {
        if (FWritable) {
            WakeAll();
            ::sched_yield();
        } else {
            ::usleep(1000);
        }
    }
}

bool TChangeLog::Fetch(uint32_t sequence, uint64_t& entry) const {
    std::atomic_ref<uint64_t> slot(FRing[sequence & (ChangeRingSize - 1)]);
    timespec deadline{};
    for (int attempt = 0;; ++attempt) {
        entry = slot.load(std::memory_order_acquire);
        const auto tag = static_cast<uint32_t>(entry >> 37);
        if (tag == Tag(sequence)) {
            // Only a damaged file names a variable that is not there.
            const uint32_t count =
                std::atomic_ref<uint32_t>(*FCount).load(std::memory_order_acquire);
            return static_cast<uint32_t>(EntryId(entry)) < std::min(count, FCapacity);
        }
        // Anything but the previous lap's entry (or the empty slot of the first lap) means the
        // ring has gone round past this sequence.
        const bool pending = tag == 0 || tag == Tag(sequence - ChangeRingSize);
        if (!pending || FRetired.load()) {
            return false;
        }
        if (attempt == 0) {
            deadline = DeadlineAfter(PendingWaitMs);
        } else if (Passed(deadline)) {
            return false;
        }
        ::sched_yield();
    }
}

int32_t TChangeLog::Read(uint32_t sinceSequence, KVTShChange* changes, uint32_t capacity,
                         uint32_t* newSequence) const {
    if (FHeader == nullptr) {
        return KVTSH_E_FORMAT;
    }
    const uint32_t current = std::atomic_ref<uint32_t>(FHeader->sequence).load();
    *newSequence = current;
    const uint32_t pending = current - sinceSequence;
    if (pending > ChangeRingSize) {
        return KVTSH_E_CHANGES_LOST;
    }
    uint32_t n = 0;
    for (uint32_t k = 1; k <= pending; ++k) {
        if (n == capacity) {
            *newSequence = sinceSequence + k - 1;
            break;
        }
        const uint32_t sequence = sinceSequence + k;
        uint64_t entry = 0;
        if (!Fetch(sequence, entry)) {
            *newSequence = current;
            return KVTSH_E_CHANGES_LOST;
        }
        changes[n++] = {sequence, EntryId(entry), EntryValue(entry)};
    }
    return static_cast<int32_t>(n);
}

int32_t TChangeLog::ChangedIds(uint32_t sinceSequence, int32_t* ids, uint32_t capacity,
                               uint32_t* newSequence) const {
    if (FHeader == nullptr) {
        return KVTSH_E_FORMAT;
    }
    const uint32_t current = std::atomic_ref<uint32_t>(FHeader->sequence).load();
    *newSequence = current;
    const uint32_t pending = current - sinceSequence;
    if (pending > ChangeRingSize) {
        return KVTSH_E_CHANGES_LOST;
    }
    // One bit per variable says "already listed"; only the bits set are cleared again.
    thread_local std::vector<uint64_t> listed;
    listed.resize((FCapacity + 63) / 64);
    int32_t result = 0;
    uint32_t n = 0;
    for (uint32_t k = 1; k <= pending; ++k) {
        uint64_t entry = 0;
        if (!Fetch(sinceSequence + k, entry)) {
            result = KVTSH_E_CHANGES_LOST;
            break;
        }
        const auto id = static_cast<uint32_t>(EntryId(entry));
        uint64_t& word = listed[id / 64];
        const uint64_t bit = uint64_t{1} << (id % 64);
        if ((word & bit) != 0) {
            continue;
        }
        if (n == capacity) {
            result = KVTSH_E_CHANGES_LOST;
            break;
        }
        word |= bit;
        ids[n++] = static_cast<int32_t>(id);
    }
    for (uint32_t i = 0; i < n; ++i) {
        listed[static_cast<uint32_t>(ids[i]) / 64] = 0;
    }
    return result != 0 ? result : static_cast<int32_t>(n);
}

}  // namespace kvtsh
