#include "TChangeSource.h"

#include <numeric>
#include <thread>

#include "KVTSh.h"
#include "TDriverRegistry.h"

namespace tools {

namespace {

// Sampling step of the snapshot comparison, where there is no change notification.
constexpr std::chrono::milliseconds WaitStep{10};
// The registry keeps this many changes; asking for more could never be answered anyway.
constexpr uint32_t ChangesAtOnce = 4096;

uint32_t VariableCount() {
    KVTShInfo info{};
    return KVTShGetInfo(&info) == 0 ? info.count : 0;
}

}  // namespace

TChangeSource::TChangeSource() {
    // A time-out only says that nothing has changed since the registry was made (sequence 0);
    // a registry file without change log answers KVTSH_E_FORMAT and is sampled.
    const int32_t current = KVTShWaitChange(0, 0, &FSeen);
    FNotified = current == 0 || current == KVTSH_E_TIMEOUT;
    if (FNotified) {
        FIds.resize(ChangesAtOnce);
        return;
    }
    FValues.resize(VariableCount());
    for (size_t id = 0; id < FValues.size(); ++id) {
        FValues[id] = TDriverRegistry::Read(static_cast<int32_t>(id));
    }
}

std::vector<int32_t> TChangeSource::AllIds() {
    std::vector<int32_t> ids(VariableCount());
    std::iota(ids.begin(), ids.end(), 0);
    return ids;
}

std::vector<int32_t> TChangeSource::WaitNotified(std::chrono::milliseconds timeout) {
    const int32_t waited = KVTShWaitChange(FSeen, static_cast<int32_t>(timeout.count()), nullptr);
    if (waited == KVTSH_E_TIMEOUT) {
        return {};
    }
    if (waited != 0) {
        std::this_thread::sleep_for(timeout);  // a lost or closed registry: the caller looks
        return {};
    }
    const int32_t count = KVTShChangedSince(FSeen, FIds.data(), ChangesAtOnce, &FSeen);
    if (count == KVTSH_E_CHANGES_LOST) {
        return AllIds();  // more than the log holds: everything may have changed
    }
    return count > 0 ? std::vector<int32_t>(FIds.begin(), FIds.begin() + count)
                     : std::vector<int32_t>{};
}

std::vector<int32_t> TChangeSource::Compare() {
    std::vector<int32_t> changed;
    const size_t known = FValues.size();
    const uint32_t count = VariableCount();
    if (count > known) {
        FValues.resize(count);
    }
    for (size_t id = 0; id < FValues.size(); ++id) {
        const int32_t value = TDriverRegistry::Read(static_cast<int32_t>(id));
        if (value != FValues[id] || id >= known) {
            FValues[id] = value;
            changed.push_back(static_cast<int32_t>(id));
        }
    }
    return changed;
}

std::vector<int32_t> TChangeSource::Wait(std::chrono::milliseconds timeout) {
    if (FNotified) {
        return WaitNotified(timeout);
    }
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        std::vector<int32_t> changed = Compare();
        const auto now = std::chrono::steady_clock::now();
        if (!changed.empty() || now >= end) {
            return changed;
        }
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(WaitStep, end - now));
    }
}

}  // namespace tools
