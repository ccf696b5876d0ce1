#pragma once

class QCoreApplication;

namespace platform {

// SIGTERM, SIGINT and SIGHUP ask the program to end the orderly way, as if its window were
// closed. The handler only sets a flag and writes one byte to a pipe (both async-signal-safe);
// everything else happens on the main thread.
void InstallStopSignals();

// Whether a stop signal has arrived since InstallStopSignals.
bool StopRequested();

// Ends the application's message loop (exit code 0) as soon as a stop signal arrives while it
// runs; a signal that arrived earlier ends it at once when the loop starts.
void ExitLoopOnStopSignal(QCoreApplication& application);

// Tests only: forget an earlier request.
void ClearStopRequest();

}  // namespace platform
