#pragma once

#include <chrono>
#include <functional>

namespace platform {

// Pauses the calling thread. Goes through a replaceable hook so that tests never wait.
void Sleep(std::chrono::milliseconds duration);

// Replaces the sleep for tests (for example to count calls); an empty function restores it.
void SetSleepHook(std::function<void(std::chrono::milliseconds)> hook);

}  // namespace platform
