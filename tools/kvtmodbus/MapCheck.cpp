/*
 * Checks a parsed configuration for contradictions and collects every fault with its line instead
 * of stopping at the first. CheckStation looks at one station alone and needs the lines on which
 * its settings were written. CheckMap looks across the stations: shared serial lines, entries that
 * overlap, and the number of stations. Nothing is returned or corrected; the outcome is what has
 * been added to faults.
 */
#include "MapCheck.h"

#include <sys/select.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "TStationLimit.h"
#include "platform/text/Text.h"

namespace kvtmodbus {

namespace {

// Stations on one serial line take turns on it: they must agree on how it runs and each needs
// its own address.
void CheckSharedLines(const TConfig& config, TConfigFaults& faults) {
    const auto& stations = config.Stations;
    // Every pair is visited once with a before b, so the fault lands on the later station and
    // refers back to the earlier one. The break leaves at most one such fault per station.
    for (std::size_t b = 0; b < stations.size(); ++b) {
        for (std::size_t a = 0; a < b; ++a) {
            const TStationConfig &first = stations[a], &later = stations[b];
            // Testing first is enough, because later then names the same Device.
            if (!first.IsRtu() || first.Device != later.Device) {
                continue;
            }
            const std::string shares = "[" + later.Name + "]: shares Device " + later.Device +
                                       " with [" + first.Name + "] (line " +
                                       std::to_string(first.Line) + ")";
            // Line settings are compared before the address, so a station that differs in Baud and
            // also repeats the UnitId is reported for the settings only.
            if (first.Baud != later.Baud || first.Parity != later.Parity ||
                first.DataBits != later.DataBits || first.StopBits != later.StopBits) {
                faults.Add(later.Line, shares + " but not its Baud, Parity, DataBits and StopBits");
                break;
            }
            if (first.UnitId == later.UnitId) {
                faults.Add(later.Line, shares + " and its UnitId " + std::to_string(later.UnitId));
                break;
            }
        }
    }
}

// Within a station one object may carry one entry; across the file one registry variable may.
void CheckOverlaps(const TConfig& config, TConfigFaults& faults) {
    // A range already taken, with both ends included, and the line that took it.
    struct TUse {
        int Line;
        int First;
        int Last;
    };
    // Lives outside the station loop, so a variable mapped by two stations is found, whereas
    // objects starts empty for each station: two stations may both map coil 0.
    std::map<std::pair<int, std::string>, std::vector<TUse>> variables;  // (kind, name) -> uses
    for (const auto& station : config.Stations) {
        std::map<TTable, std::vector<TUse>> objects;
        for (const auto& entry : station.Entries) {
            const int last = entry.Address + entry.Count - 1;
            for (const auto& use : objects[entry.Table]) {
                // Two inclusive ranges overlap when each starts no later than the other ends. With
                // 10 to 13 taken, an entry for 12 to 15 clashes, and the larger start, 12, is the
                // first object they share.
                if (entry.Address <= use.Last && use.First <= last) {
                    const int first = std::max(entry.Address, use.First);
                    faults.Add(entry.Line,
                               std::string(TableName(entry.Table)) + " " + std::to_string(first) +
                                   " is already mapped on line " + std::to_string(use.Line));
                    break;
                }
            }
            // Recorded even after a clash, so later entries are compared with this one as well.
            objects[entry.Table].push_back({entry.Line, entry.Address, last});

            auto& uses = variables[{static_cast<int>(entry.Kind), entry.Name}];
            const int lastChannel = entry.FirstChannel + entry.Count - 1;
            for (const auto& use : uses) {
                if (entry.FirstChannel <= use.Last && use.First <= lastChannel) {
                    // A copy moved to the first shared channel, so that VariableName(0) names the
                    // variable in conflict and not the entry's first one. Channels 4 to 11 against
                    // 8 to 15 report channel 8.
                    TMapEntry clash = entry;
                    clash.FirstChannel = std::max(entry.FirstChannel, use.First);
                    faults.Add(entry.Line, clash.VariableName(0) + " is already mapped on line " +
                                               std::to_string(use.Line));
                    break;
                }
            }
            uses.push_back({entry.Line, entry.FirstChannel, lastChannel});
        }
    }
}

}  // namespace

void CheckStation(const TStationConfig& station, const TSettingLines& settingLines,
                  TConfigFaults& faults) {
    // Gives 0 for a setting that was not written, which the conditions below read as false. Keys
    // are looked up in lower case.
    const auto settingLine = [&](const char* key) {
        const auto it = settingLines.find(key);
        return it == settingLines.end() ? 0 : it->second;
    };
    const std::string name = "[" + station.Name + "]";
    // Equal emptiness means both or neither were given. The kind of station is then undecided, so
    // the checks that depend on it are skipped.
    if (station.Host.empty() == station.Device.empty()) {
        faults.Add(station.Line, station.Host.empty()
                                     ? name + ": give Host (Modbus TCP) or Device (RTU)"
                                     : name + ": give Host (Modbus TCP) or Device (RTU), not both");
    } else if (station.IsRtu()) {
        if (const int line = settingLine("port")) {
            faults.Add(line, "Port: for Modbus TCP only; this station uses Device (RTU)");
        }
        if (station.UnitId < 1 || station.UnitId > 247) {
            // A UnitId that was never written has no line of its own, so the fault goes to the
            // station's line.
            faults.Add(settingLine("unitid") ? settingLine("unitid") : station.Line,
                       "UnitId: an RTU station's address is 1 to 247, not " +
                           std::to_string(station.UnitId));
        }
    } else {
        // The spelling shown to the user is kept for the message and lowered only for the lookup.
        for (const char* key : {"Baud", "Parity", "DataBits", "StopBits"}) {
            const std::string lower = platform::LowerCase(key);
            if (const int line = settingLine(lower.c_str())) {
                faults.Add(
                    line, std::string(key) + ": for RTU only; this station uses Host (Modbus TCP)");
            }
        }
    }
    // Stands apart from the chain above, so a station can be reported for its address and its
    // empty map at once.
    if (station.Entries.empty()) {
        faults.Add(station.Line, name + ": maps nothing");
    }
}

void CheckMap(const TConfig& config, TConfigFaults& faults) {
    CheckSharedLines(config, faults);
    if (config.Stations.empty()) {
        faults.AddForFile("no station: add a section such as [coupler1] with Host= and a map");
    }
    CheckOverlaps(config, faults);
    // FD_SETSIZE is the number of descriptors select() can handle, which bounds how many stations
    // can be connected at once. The fault found carries its line first and its text second.
    if (const auto fault = StationLimitFault(config.Stations, FD_SETSIZE)) {
        faults.Add(fault->first, fault->second);
    }
}

}  // namespace kvtmodbus
