#include "TChangeWait.h"

#include <algorithm>
#include <thread>

namespace kvtmodbus {

void TChangeWait::Watch(std::vector<int32_t>) {}

bool TChangeWait::WaitUntil(TClock::time_point deadline, const std::atomic<bool>& stop) {
    // Short slices, so that a stop request is noticed within 50 ms even at a long PollMs.
    constexpr auto Slice = std::chrono::milliseconds(50);
    while (!stop.load()) {
        const auto now = TClock::now();
        if (now >= deadline) {
            break;
        }
        std::this_thread::sleep_until(std::min(deadline, now + Slice));
    }
    return false;
}

}  // namespace kvtmodbus
