#pragma once

#include <string>

#include "CommandLine.h"

namespace kvtmodbus {

// Server mode: answers Modbus TCP clients from the registry until a stop signal.
int RunServer(const TModbusOptions& options, const std::string& programPath);
// Client mode: keeps the registry in step with the stations (or checks the configuration).
int RunClient(const TModbusOptions& options, const std::string& programPath);

}  // namespace kvtmodbus
