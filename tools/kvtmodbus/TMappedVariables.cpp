/*
 * Collects the variables that the stations' maps give only by name, and can narrow them to those
 * the lookup does not find or write them out as text.
 */
#include "TMappedVariables.h"

#include <set>

#include "KVTSh.h"

namespace kvtmodbus {

std::vector<TMappedVariable> NonStandardVariables(const TConfig& config) {
    std::vector<TMappedVariable> variables;
    std::set<std::string> seen;
    for (const auto& station : config.Stations) {
        for (const auto& entry : station.Entries) {
            // insert reports false for a name already seen, so the first entry fixes kind and
            // line: a name mapped to a coil and later to a register stays a byte variable.
            if (entry.Kind == TVariableKind::Other && seen.insert(entry.Name).second) {
                variables.push_back({entry.Name,
                                     IsBitTable(entry.Table) ? KVTSH_KIND_BYTE : KVTSH_KIND_ANALOG,
                                     entry.Line});
            }
        }
    }
    return variables;
}

std::vector<TMappedVariable> MissingVariables(const TConfig& config,
                                              const TVariableLookup& lookup) {
    std::vector<TMappedVariable> missing;
    for (auto& variable : NonStandardVariables(config)) {
        // Only absence counts here; a variable that exists with another kind is not listed.
        if (lookup(variable.Name) == 0) {
            missing.push_back(std::move(variable));
        }
    }
    return missing;
}

std::string VariableList(const std::vector<TMappedVariable>& variables) {
    std::string text;
    for (const auto& variable : variables) {
        text += (text.empty() ? "" : ", ") + variable.Name +
                (variable.Kind == KVTSH_KIND_ANALOG ? " (analog)" : " (byte)");
    }
    return text;
}

}  // namespace kvtmodbus
