#pragma once

#include <chrono>
#include <functional>

// Asks the condition every few milliseconds until it holds or the limit has passed; its last
// answer. For what another process or thread does; a Qt event loop needs PumpUntil instead.
bool WaitFor(const std::function<bool()>& condition,
             std::chrono::milliseconds limit = std::chrono::seconds(15));
