#pragma once

#include "CommandLine.h"

namespace kvt {

// Runs the command on the registry the options name; the program's exit code.
int RunCommand(const TKvtOptions& options);

}  // namespace kvt
