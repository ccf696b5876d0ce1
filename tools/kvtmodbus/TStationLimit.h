#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "TStationConfig.h"

namespace kvtmodbus {

// Descriptors the process needs besides one per station: standard streams, the registry, name
// lookups while stations connect.
constexpr int ReservedDescriptors = 64;

// The most stations one bridge serves with openFiles descriptors allowed: each station holds
// one, and libmodbus watches it with select(), which takes none at or above FD_SETSIZE.
int MaxStations(long openFiles);
// The process's limit of open files (RLIMIT_NOFILE), raised first towards FD_SETSIZE where the
// hard limit allows, since more would not help.
long OpenFileLimit();

// The first station beyond the limit: its section's line and why it cannot be served.
std::optional<std::pair<int, std::string>> StationLimitFault(
    const std::vector<TStationConfig>& stations, long openFiles);

}  // namespace kvtmodbus
