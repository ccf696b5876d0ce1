#pragma once

namespace Global {

// The unit's start step: paths, event log, status handshake, status 1, configuration paths.
void Start();
// The unit's stop step: status 4, release of the paths.
void Stop();

}  // namespace Global
