#pragma once

#include <chrono>
#include <functional>

// Serves this thread's Qt events until done() holds or the limit has passed; done()'s last
// answer. For waits that need the event loop to run (timers, queued signals, repaints).
bool PumpUntil(const std::function<bool()>& done,
               std::chrono::milliseconds limit = std::chrono::seconds(5));
