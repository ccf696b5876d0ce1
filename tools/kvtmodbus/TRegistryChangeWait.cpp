#include "TRegistryChangeWait.h"

#include <algorithm>

namespace kvtmodbus {

void TRegistryChangeWait::Watch(std::vector<int32_t> outputs) {
    std::sort(outputs.begin(), outputs.end());
    FOutputs = std::move(outputs);
    if (!FOutputs.empty()) {
        FChanges.emplace();  // changes from here on
    }
}

bool TRegistryChangeWait::WaitUntil(TClock::time_point deadline, const std::atomic<bool>& stop) {
    if (!FChanges) {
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
        // Changes of other variables (this bridge's own input writes among them) wait on.
        for (const int32_t id : FChanges->Wait(ms)) {
            if (std::binary_search(FOutputs.begin(), FOutputs.end(), id)) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace kvtmodbus
