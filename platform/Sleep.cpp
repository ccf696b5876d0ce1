/*
 * Sends each pause to the hook when one is set, passing it the duration, and otherwise really
 * sleeps.
 */
#include "platform/Sleep.h"

#include <thread>
#include <utility>

namespace platform {

namespace {
std::function<void(std::chrono::milliseconds)>& Hook() {
    // Built on first use, so it exists whenever a caller reaches it.
    static std::function<void(std::chrono::milliseconds)> hook;
    return hook;
}
}  // namespace

void Sleep(std::chrono::milliseconds duration) {
    if (Hook()) {
        Hook()(duration);
        return;
    }
    std::this_thread::sleep_for(duration);
}

void SetSleepHook(std::function<void(std::chrono::milliseconds)> hook) {
    Hook() = std::move(hook);
}

}  // namespace platform
