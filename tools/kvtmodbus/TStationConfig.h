#pragma once

#include <string>
#include <vector>

#include "TMapEntry.h"

namespace kvtmodbus {

// One remote station: how to reach it, how often to poll it, and its map.
struct TStationConfig {
    std::string Name;  // the section's name
    int Line = 0;      // of the section header

    // Modbus TCP when Host is set, RTU when Device is set.
    std::string Host;
    int Port = 502;
    std::string Device;
    int Baud = 19200;
    char Parity = 'E';  // N, E or O
    int DataBits = 8;
    int StopBits = 1;

    int UnitId = 1;
    int PollMs = 20;
    int TimeoutMs = 200;
    int LossAfter = 3;
    bool SafeOutputsOnExit = false;

    std::vector<TMapEntry> Entries;

    bool IsRtu() const { return !Device.empty(); }
    // "host:port" or "device baud/8E1", for messages.
    std::string Endpoint() const;
};

struct TConfig {
    double BlinkHz = 1.0;
    std::vector<TStationConfig> Stations;
};

}  // namespace kvtmodbus
