/*
 * Reads the input as a bridge configuration twice, from a scratch file and from memory, and
 * requires the same errors from both. A refused map ends the check there. An accepted one has its
 * stations and map lines checked against the limits, and then the variables derived from it are
 * tested against a pretended empty registry and a pretended full one.
 */
#include <algorithm>
#include <set>
#include <string>

#include "FuzzChecks.h"
#include "FuzzTempFile.h"
#include "KVTSh.h"
#include "TConfigReader.h"
#include "TLimits.h"
#include "TMappedVariables.h"

namespace fuzz {

namespace {

using namespace kvtmodbus;

// The kinds whose map lines carry channel numbers that need a range check.
bool IsChannelKind(TVariableKind kind) {
    return kind == TVariableKind::BinaryInput || kind == TVariableKind::BinaryOutput ||
           kind == TVariableKind::AnalogInput;
}

// What the bridge relies on in a map it accepted.
std::string CheckStation(const TStationConfig& station) {
    // The two are equal when both are given or both are missing, and either case is wrong.
    if (station.Host.empty() == station.Device.empty()) {
        return "station " + station.Name + " accepted without exactly one link";
    }
    if (station.Entries.empty()) {
        return "station " + station.Name + " accepted without a map";
    }
    // find gives 0 to 2 for a known parity letter and npos for others, which is also greater than
    // 2.
    if (station.Port < 1 || station.Port > 65535 || station.UnitId < 0 || station.UnitId > 255 ||
        station.PollMs < 0 || station.PollMs > MaxPollMs || station.TimeoutMs > MaxTimeoutMs ||
        station.LossAfter > MaxLossAfter || std::string("NEO").find(station.Parity) > 2 ||
        std::find(std::begin(BaudRates), std::end(BaudRates), station.Baud) ==
            std::end(BaudRates)) {
        return "station " + station.Name + " accepted with a setting out of range";
    }
    for (const TMapEntry& entry : station.Entries) {
        const std::string where = "map line " + std::to_string(entry.Line);
        // Subtracting from the limit avoids the overflow that Address + Count could cause, and
        // Count is known to be at least 1 by then. Ten objects may start at MaxAddress - 9 at the
        // latest.
        if (entry.Count < 1 || entry.Address < 0 ||
            entry.Address > MaxAddress - (entry.Count - 1)) {
            return where + " accepted with " + std::to_string(entry.Count) + " objects at " +
                   std::to_string(entry.Address);
        }
        // Same form as the address test: the last channel, FirstChannel + Count - 1, must not pass
        // MaxChannel.
        if (IsChannelKind(entry.Kind) &&
            (entry.FirstChannel < 0 || entry.FirstChannel > MaxChannel - (entry.Count - 1))) {
            return where + " accepted with channels beyond the registry's";
        }
        if (entry.Kind == TVariableKind::AnalogInput && IsBitTable(entry.Table)) {
            return where + " accepted with an analog input on a bit table";
        }
        // Only the names at both ends are built, which keeps a line with a large Count cheap. With
        // a Count of 1 both are the same name.
        for (const int i : {0, entry.Count - 1}) {
            const std::string name = entry.VariableName(i);
            if (name.empty() || name.size() > static_cast<std::size_t>(MaxVariableName)) {
                return where + " accepted with a variable name of " + std::to_string(name.size()) +
                       " characters";
            }
        }
    }
    return {};
}

}  // namespace

std::string CheckModbusMap(std::string_view data) {
    const std::string fileName = FuzzTempFile::Path("map.ini");
    FuzzTempFile::Put(data, "map.ini");
    TConfigResult result = ReadConfigFile(fileName);
    for (const std::string& error : result.Errors) {
        // The colon after the name makes sure that the file name is complete and not just the
        // start of a longer one.
        if (!error.starts_with(fileName + ":")) {
            return "an error that does not name the file: " + error;
        }
    }
    if (ParseConfig(std::string(data), fileName).Errors != result.Errors) {
        return "the file and its text read differently";
    }
    // Refusing is a valid outcome for arbitrary bytes, so nothing more is asked of such a map.
    if (!result.Ok()) {
        return {};
    }
    for (const TStationConfig& station : result.Config.Stations) {
        if (std::string problem = CheckStation(station); !problem.empty()) {
            return problem;
        }
    }
    // The variables the bridge would make: each once, and all of them on an empty registry.
    const auto made = NonStandardVariables(result.Config);
    std::set<std::string> names;
    for (const TMappedVariable& variable : made) {
        // insert reports false for a name already in the set, which is how a repeated variable
        // shows.
        if (!names.insert(variable.Name).second ||
            (variable.Kind != KVTSH_KIND_BYTE && variable.Kind != KVTSH_KIND_ANALOG)) {
            return "variable " + variable.Name + " to make twice or of no kind";
        }
    }
    // The lookup answers 0 for every name, meaning that none exists, so the whole list must come
    // back as missing.
    if (MissingVariables(result.Config, [](const std::string&) { return 0; }) != made) {
        return "an empty registry lacks other variables than the map names";
    }
    // This lookup knows every name, always as a byte. CheckVariables adds what it finds to result,
    // so Ok is asked again, and the map must still pass.
    CheckVariables(result, fileName, [](const std::string&) { return KVTSH_KIND_BYTE; });
    if (!result.Ok()) {
        return "a registry holding every name still lacks one: " + result.Errors.front();
    }
    return {};
}

}  // namespace fuzz
