// The settings of [General] and of a station's section; any other key of a station is a map entry.
#include <algorithm>
#include <charconv>
#include <iterator>
#include <utility>

#include "MapEntryReader.h"
#include "TConfigParser.h"
#include "TLimits.h"
#include "WholeNumber.h"
#include "platform/text/Text.h"

namespace kvtmodbus {

using platform::Quoted;
using platform::SameText;

// Leaves out untouched when the value is refused, so the setting keeps what it held before, such
// as a default copied from [General]. Both limits are allowed values: with low 1 and high 65535,
// "0" and "65536" are faults and "65535" is stored.
bool TConfigParser::Integer(std::string_view key, std::string_view value, int line, int low,
                            int high, int& out) {
    const auto number = ParseWhole(value);
    if (!number || *number < low || *number > high) {
        FFaults.Add(line, std::string(key) + ": want a whole number from " + std::to_string(low) +
                              " to " + std::to_string(high) + ", not " + Quoted(value));
        return false;
    }
    out = *number;
    return true;
}

// Returns true once the key is recognised, even if its value was refused. Otherwise PollMs=abc
// would be reported a second time, as an unknown setting in [General] or as a bad map entry in a
// station.
bool TConfigParser::CommonSetting(TStationConfig& station, std::string_view key,
                                  std::string_view value, int line) {
    if (SameText(key, "PollMs")) {
        Integer(key, value, line, 0, MaxPollMs, station.PollMs);
    } else if (SameText(key, "TimeoutMs")) {
        Integer(key, value, line, 1, MaxTimeoutMs, station.TimeoutMs);
    } else if (SameText(key, "LossAfter")) {
        Integer(key, value, line, 1, MaxLossAfter, station.LossAfter);
    } else if (SameText(key, "SafeOutputsOnExit")) {
        int flag = 0;
        if (Integer(key, value, line, 0, 1, flag)) {
            station.SafeOutputsOnExit = flag == 1;
        }
    } else {
        return false;
    }
    return true;
}

void TConfigParser::GeneralKey(std::string_view key, std::string_view value, int line) {
    if (SameText(key, "BlinkHz")) {
        double hz = -1;
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), hz);
        // The whole value must be used up, so "2x" fails on end. The range test is written as a
        // negation because from_chars also reads "nan", for which both comparisons are false.
        if (value.empty() || error != std::errc{} || end != value.data() + value.size() ||
            !(hz >= 0 && hz <= MaxBlinkHz)) {
            FFaults.Add(line, "BlinkHz: want a number from 0 to " +
                                  std::to_string(int(MaxBlinkHz)) + ", not " + Quoted(value));
            return;
        }
        FConfig.BlinkHz = hz;
    } else if (!CommonSetting(FDefaults, key, value, line)) {
        FFaults.Add(line, "unknown setting " + Quoted(key) +
                              " in [General] (BlinkHz, PollMs, TimeoutMs, LossAfter, "
                              "SafeOutputsOnExit)");
    }
}

void TConfigParser::StationKey(TSection& section, std::string_view key, std::string_view value,
                               int line) {
    // Looked up by index on each call, since adding a station can move the vector's elements and
    // would leave a stored reference dangling.
    TStationConfig& station = FConfig.Stations[section.Station];
    if (CommonSetting(station, key, value, line)) {
        return;
    }
    if (SameText(key, "Host")) {
        // An empty value is recorded as a fault but does not stop the reading; the empty text is
        // still stored.
        if (value.empty()) {
            FFaults.Add(line, "Host: empty");
        }
        station.Host = value;
    } else if (SameText(key, "Port")) {
        Integer(key, value, line, 1, 65535, station.Port);
    } else if (SameText(key, "Device")) {
        if (value.empty()) {
            FFaults.Add(line, "Device: empty");
        }
        station.Device = value;
    } else if (SameText(key, "Baud")) {
        const auto baud = ParseWhole(value);
        // The number must be one of BaudRates, not merely lie between the smallest and the
        // largest. A refused rate leaves station.Baud as it was.
        if (!baud ||
            std::find(std::begin(BaudRates), std::end(BaudRates), *baud) == std::end(BaudRates)) {
            FFaults.Add(line, "Baud: want a standard rate (1200 ... 921600), not " + Quoted(value));
        } else {
            station.Baud = *baud;
        }
    } else if (SameText(key, "Parity")) {
        if (SameText(value, "N") || SameText(value, "None")) {
            station.Parity = 'N';
        } else if (SameText(value, "E") || SameText(value, "Even")) {
            station.Parity = 'E';
        } else if (SameText(value, "O") || SameText(value, "Odd")) {
            station.Parity = 'O';
        } else {
            FFaults.Add(line, "Parity: want N, E or O (None, Even, Odd), not " + Quoted(value));
        }
    } else if (SameText(key, "DataBits")) {
        Integer(key, value, line, 7, 8, station.DataBits);
    } else if (SameText(key, "StopBits")) {
        Integer(key, value, line, 1, 2, station.StopBits);
    } else if (SameText(key, "UnitId")) {
        // Takes the full range of one byte here, because the line that settles whether the station
        // is TCP or RTU may come later in the section.
        Integer(key, value, line, 0, 255, station.UnitId);
    } else if (auto entry = ReadMapEntry(key, value, line, FFaults)) {
        // Reached when no setting matched, so a misspelt setting name is handed to ReadMapEntry as
        // a variable. Nothing is stored unless an entry comes back.
        station.Entries.push_back(std::move(*entry));
    }
}

}  // namespace kvtmodbus
