#pragma once

#include <string>

#include "CommandLine.h"

namespace kvthist {

// Records until a stop signal; returns the exit code.
int RunHistorian(const THistOptions& options, const std::string& programPath);

}  // namespace kvthist
