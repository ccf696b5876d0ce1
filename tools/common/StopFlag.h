#pragma once

#include <atomic>

namespace tools {

// Set by SIGINT, SIGTERM or SIGHUP once InstallStopSignals has run; a program's loop ends on it
// the orderly way (link reported down, lease released).
extern std::atomic<bool> StopRequested;

// The handlers are installed without SA_RESTART, so a signal also ends a blocking wait early.
void InstallStopSignals();

}  // namespace tools
