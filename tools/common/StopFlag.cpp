/*
 * Turns the stop signals into one atomic flag that a program's loop can poll.
 */
#include "StopFlag.h"

#include <csignal>

namespace tools {

std::atomic<bool> StopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");

namespace {

extern "C" void OnStopSignal(int) {
    StopRequested.store(true);
}

}  // namespace

void InstallStopSignals() {
    // The braces zero sa_flags, which is what leaves SA_RESTART out.
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(signal, &action, nullptr);
    }
}

}  // namespace tools
