#pragma once

#include <string>

#include "CommandLine.h"

namespace kvtsim {

// Drives the registry (or prints the steps of a dry run) until a stop signal or the step
// limit; the program's exit code.
int RunSimulator(const TSimulatorOptions& options, const std::string& programPath);

}  // namespace kvtsim
