#pragma once

#include <string>
#include <vector>

#include "TConfigReader.h"

namespace kvtmodbus {

// A variable outside the registry's standard layout that a map names, and the kind it needs:
// KVTSH_KIND_BYTE for a coil or discrete input, KVTSH_KIND_ANALOG for a register.
struct TMappedVariable {
    std::string Name;
    int Kind = 0;
    int Line = 0;  // of its first map entry
    bool operator==(const TMappedVariable&) const = default;
};

// Every such variable of the configuration, once each, in file order.
std::vector<TMappedVariable> NonStandardVariables(const TConfig& config);
// Those the registry lacks (lookup gives 0 for them): the bridge makes them at start.
std::vector<TMappedVariable> MissingVariables(const TConfig& config, const TVariableLookup& lookup);
// "Door.Open (byte), Speed (analog)".
std::string VariableList(const std::vector<TMappedVariable>& variables);

}  // namespace kvtmodbus
