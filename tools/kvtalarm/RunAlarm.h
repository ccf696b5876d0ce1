#pragma once

#include <string>

#include "CommandLine.h"

namespace kvtalarm {

// Runs kvtalarm until a stop signal; returns the exit code.
int RunAlarm(const TAlarmOptions& options, const std::string& programPath);

}  // namespace kvtalarm
