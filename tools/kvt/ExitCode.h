#pragma once

#include "tools/common/ExitCodes.h"

namespace kvt {

// The tool's exit codes, as documented in --help; scripts rely on them.
enum ExitCode : int {
    ExitDone = tools::ExitDone,
    ExitUnknownOrRange = 1,  // a variable unknown, a value out of range, a name taken
    ExitUsage = tools::ExitUsage,
    ExitUnusable = tools::ExitRegistry,  // no registry, or one that cannot be opened or used
};

}  // namespace kvt
