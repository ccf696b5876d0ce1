// The link is down while the registry's values are nobody's; a lost file is followed to its
// successor at the same path.
#include <atomic>
#include <chrono>
#include <string>

#include "Global/Log.h"
#include "KVTSh.h"
#include "iod_mem/iod_mem.h"

namespace iod_mem {

namespace {

constexpr std::chrono::seconds ReattachPause{1};

// Set when a re-attached file resolves the channel bases differently: the bases stay fixed for
// the process, so such a file's values cannot be shown.
std::atomic<bool> LayoutDiffers{false};

// The last driver state asked by RegistryDownShared: steady-clock nanoseconds shifted left by
// one, the lowest bit set when the driver was gone or the file stale. One word, so a reader
// never pairs an answer with another answer's time.
std::atomic<int64_t> SharedDriverDown{0};
// Set while one worker asks for all: the others of the tick take the answer before rather than
// queue behind it for the library's lock.
std::atomic<bool> SharedAsking{false};
constexpr int64_t SharedForNs = 2'000'000;
constexpr int64_t StaleForNs = 40'000'000;  // two lamp periods

bool DriverDown() {
    const int32_t state = KVTShDriverState();
    return state == KVTSH_DRIVER_GONE || state == KVTSH_E_STALE;
}

// GUI thread only.
bool Lost = false;
std::chrono::steady_clock::time_point NextAttempt{};
std::string LastFailure;

std::string RegistryPathText() {
    char path[KVTSH_PATH_MAX];
    return KVTShRegistryPath(path, sizeof path) >= 0 ? std::string(path) : std::string("?");
}

bool SameBases() {
    return KVTShGetIdentVarName("AI_00") == AIBase && KVTShGetIdentVarName("DI_000") == DIBase &&
           KVTShGetIdentVarName("DO_000") == DOBase;
}

void Reattach() {
    const int32_t result = KVTShReopen();
    if (result == KVTSH_E_ALREADY_OPEN) {
        return;
    }
    std::string failure;
    if (result != 0) {
        failure = OpenErrorText(result);
    } else if (!SameBases()) {
        failure = RegistryPathText() + ": other channel identifiers; restart the panel to use it";
        LayoutDiffers = true;
    } else {
        LayoutDiffers = false;
        Lost = false;
        LastFailure.clear();
        Global::WriteLog("Registry reattached: " + RegistryPathText());
        return;
    }
    if (failure != LastFailure) {
        Global::WriteLog("Registry not reattached: " + failure);
        LastFailure = failure;
    }
}

}  // namespace

std::string OpenErrorText(int32_t result) {
    char text[2 * KVTSH_PATH_MAX + 256];
    if (KVTShOpenError(text, sizeof text) > 0) {
        return text;
    }
    return result < 0 ? KVTShStrError(result) : "";
}

int32_t DriverState() {
    return KVTShDriverState();
}

bool RegistryDown() {
    return DriverDown() || LayoutDiffers.load();
}

bool RegistryDownShared() {
    const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
    const int64_t last = SharedDriverDown.load(std::memory_order_relaxed);
    const int64_t age = now - (last >> 1);
    const bool known = last != 0 && age >= 0;
    bool down = (last & 1) != 0;
    if (!known || age >= SharedForNs) {
        const bool mayWait = known && age < StaleForNs;
        if (!mayWait || !SharedAsking.exchange(true, std::memory_order_acquire)) {
            down = DriverDown();
            SharedDriverDown.store(now << 1 | (down ? 1 : 0), std::memory_order_relaxed);
            if (mayWait) {
                SharedAsking.store(false, std::memory_order_release);
            }
        }
    }
    return down || LayoutDiffers.load();
}

void WatchRegistry(std::chrono::steady_clock::time_point now) {
    if (!Lost) {
        if (KVTShDriverState() != KVTSH_E_STALE) {
            return;
        }
        Lost = true;
        NextAttempt = now;
        Global::WriteLog("Registry lost: " + RegistryPathText() +
                         " was removed, replaced or cut short");
    }
    if (now >= NextAttempt) {
        NextAttempt = now + ReattachPause;
        Reattach();
    }
}

}  // namespace iod_mem
