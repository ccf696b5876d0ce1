#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "CommandLine.h"

namespace kvt {

// The subcommands; each returns the tool's exit code (ExitCode.h).
int List(const std::string& glob);
int Get(const std::vector<std::string>& names);
int Set(const std::vector<std::string>& assignments);
int Watch(const std::vector<std::string>& globs, int intervalMs);
int Create(const std::vector<std::string>& definitions);
int Remove(bool force);
int Info();
// Reads the historian's store, not the registry.
int History(const THistoryOptions& options);
int Alarms(const TAlarmsOptions& options);

}  // namespace kvt
