#pragma once

#include <string>
#include <vector>

#include "TStationConfig.h"

namespace kvtmodbus {

// The configuration file with every fault found in it, each as "file:line: reason" (or
// "file: reason" for the file as a whole), in file order.
struct TConfigResult {
    TConfig Config;
    std::vector<std::string> Errors;
    bool Ok() const { return Errors.empty(); }
};

}  // namespace kvtmodbus
