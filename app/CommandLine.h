#pragma once

namespace app {

// The panel takes its whole configuration from its own location; only --help and --version are
// answered (on standard output, then the program ends with exit code 0 without starting
// anything). Every other argument is ignored. Returns whether the program is to end now.
bool AnswerCommandLine(int argc, char** argv);

// Qt warns at every start when the session names no runtime directory and then uses
// $TMPDIR/runtime-<user> (or /tmp/...) itself. That directory is made and named here, private as
// Qt wants it; one that is not private and ours is left for Qt to judge.
void ProvideRuntimeDirectory();

}  // namespace app
