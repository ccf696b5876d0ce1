#include "TruncationGuard.h"

#include <signal.h>
#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <mutex>

namespace kvtsh {

namespace {

// Few registries are mapped at once (one open, plus a test's or a tool's own); a full table
// leaves a mapping unguarded, as it was before the guard existed.
constexpr int SlotCount = 16;
constexpr uintptr_t SlotReserved = 1;  // a slot being filled: its size is not yet valid

struct Slot {
    std::atomic<uintptr_t> base{0};
    std::atomic<size_t> size{0};
};

Slot Slots[SlotCount];
struct sigaction PreviousHandler {};
std::once_flag HandlerInstalled;

void PassOn(int signal, siginfo_t* info, void* context) {
    if ((PreviousHandler.sa_flags & SA_SIGINFO) != 0 && PreviousHandler.sa_sigaction != nullptr) {
        PreviousHandler.sa_sigaction(signal, info, context);
    } else if (PreviousHandler.sa_handler != SIG_DFL && PreviousHandler.sa_handler != SIG_IGN) {
        PreviousHandler.sa_handler(signal);
    } else {
        // Returning re-runs the faulting access, which now ends the process as it always would.
        struct sigaction standard {};
        standard.sa_handler = SIG_DFL;
        sigemptyset(&standard.sa_mask);
        sigaction(SIGBUS, &standard, nullptr);
    }
}

void OnBusError(int signal, siginfo_t* info, void* context) {
    const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
    for (Slot& slot : Slots) {
        const uintptr_t base = slot.base.load(std::memory_order_acquire);
        const size_t size = slot.size.load(std::memory_order_relaxed);
        if (base > SlotReserved && address >= base && address - base < size) {
            // Same range, anonymous zeros: the faulting access re-runs and reads 0.
            void* again = mmap(reinterpret_cast<void*>(base), size, PROT_READ | PROT_WRITE,
                               MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED | MAP_NORESERVE, -1, 0);
            if (again != MAP_FAILED) {
                return;
            }
            break;
        }
    }
    PassOn(signal, info, context);
}

void Install() {
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, &PreviousHandler);
}

}  // namespace

void GuardMapping(void* base, size_t size) {
    std::call_once(HandlerInstalled, Install);
    for (Slot& slot : Slots) {
        uintptr_t empty = 0;
        if (slot.base.compare_exchange_strong(empty, SlotReserved, std::memory_order_acq_rel)) {
            slot.size.store(size, std::memory_order_relaxed);
            slot.base.store(reinterpret_cast<uintptr_t>(base), std::memory_order_release);
            return;
        }
    }
}

void UnguardMapping(void* base) {
    for (Slot& slot : Slots) {
        uintptr_t expected = reinterpret_cast<uintptr_t>(base);
        if (slot.base.compare_exchange_strong(expected, 0, std::memory_order_acq_rel)) {
            return;
        }
    }
}

}  // namespace kvtsh
