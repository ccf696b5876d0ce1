#pragma once

#include <chrono>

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

// From the first stop signal on, every step of the way out has at most deadline: a step that
// takes longer, whatever it is doing (a blocking call, a hung file system), ends the process with
// one line on standard error and exit code 1. Steps report themselves done with
// NoteStopProgress, so a slow machine that still gets on is not cut short. Until NoteStartOver,
// a step has startStep instead: a step of the start (the first window with its fonts) may take
// seconds on a slow or busy machine, and a stop during the start waits for it, but a start that
// hangs still ends. For the program, not for tests that raise signals themselves.
void EndWithinAfterStopSignal(std::chrono::milliseconds deadline,
                              std::chrono::milliseconds startStep);

// The start is over (it finished, failed or gave way to a stop): from here on each step of the
// way out has the deadline. Counts as progress.
void NoteStartOver();

// The way out is complete and the exit code decided: the deadline no longer applies, and its
// thread is gone before this returns, so what runs at process exit (destructors of statics, a
// sanitizer's own end) is neither cut short nor turned into a failure. No effect when not armed.
void EndStopDeadline();

// One step of the program's work is done (a log line written, a unit stopped): once a stop signal
// has come, the deadline counts from here. Cheap when no signal has come.
void NoteStopProgress();

// Tests only: forget an earlier request.
void ClearStopRequest();

}  // namespace platform
