#pragma once

namespace kvt {

// The tool's exit codes, as documented in --help; scripts rely on them.
enum ExitCode : int {
    ExitDone = 0,
    ExitUnknownOrRange = 1,  // a variable unknown, a value out of range, a name taken
    ExitUsage = 2,
    ExitUnusable = 3,  // no registry, or one that cannot be opened or used
};

}  // namespace kvt
