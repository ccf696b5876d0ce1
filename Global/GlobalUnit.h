#pragma once

#include <string>

namespace Global {

// The unit's start step: paths, event log, status handshake, status 1, configuration paths.
// A stop signal during the status wait ends it early (after the current round), before status 1.
void Start();
// The start step for a given program file (Start uses the running program's own path).
void StartFrom(const std::string& programPath);
// The unit's stop step: status 4, release of the paths.
void Stop();

}  // namespace Global
