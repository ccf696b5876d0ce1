#include "TRegistryChangeWait.h"

#include <algorithm>
#include <array>

#include "KVTSh.h"

namespace kvtmodbus {

void TRegistryChangeWait::Watch(std::vector<int32_t> outputs) {
    std::sort(outputs.begin(), outputs.end());
    FOutputs = std::move(outputs);
    // A time-out only says that nothing has changed since the registry was made (sequence 0).
    const int32_t current = KVTShWaitChange(0, 0, &FSeen);
    FUsable = !FOutputs.empty() && (current == 0 || current == KVTSH_E_TIMEOUT);
}

bool TRegistryChangeWait::WaitUntil(TClock::time_point deadline, const std::atomic<bool>& stop) {
    if (!FUsable) {
        return TChangeWait::WaitUntil(deadline, stop);
    }
    // Waits of at most 50 ms, so that a stop request is noticed soon.
    constexpr auto Slice = std::chrono::milliseconds(50);
    while (!stop.load()) {
        const auto left = deadline - TClock::now();
        if (left <= TClock::duration::zero()) {
            return false;
        }
        const auto ms =
            std::chrono::ceil<std::chrono::milliseconds>(std::min<TClock::duration>(left, Slice));
        const int32_t waited = KVTShWaitChange(FSeen, static_cast<int32_t>(ms.count()), nullptr);
        if (waited == KVTSH_E_TIMEOUT) {
            continue;
        }
        if (waited != 0) {
            FUsable = false;  // the registry went away under us; the bridge notices and ends
            return TChangeWait::WaitUntil(deadline, stop);
        }
        std::array<int32_t, 256> ids{};
        const int32_t count =
            KVTShChangedSince(FSeen, ids.data(), static_cast<uint32_t>(ids.size()), &FSeen);
        if (count == KVTSH_E_CHANGES_LOST) {
            return true;  // too many to tell: let the output pass compare them all
        }
        if (count < 0) {
            FUsable = false;
            return TChangeWait::WaitUntil(deadline, stop);
        }
        for (int32_t i = 0; i < count; ++i) {
            if (std::binary_search(FOutputs.begin(), FOutputs.end(), ids[i])) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace kvtmodbus
