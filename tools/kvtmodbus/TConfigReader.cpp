/*
 * Turns the text of an INI map into station settings and map entries, gathering faults as it goes
 * instead of stopping at the first. ReadConfigFile loads the text and passes it to ParseConfig,
 * which runs a TParser once. Run goes over the lines twice, first for [General], so that its
 * defaults are complete before a station copies them, then for the stations themselves. Checks
 * that need a whole station or the whole file follow, and the faults are then sorted by line.
 * CheckVariables is a separate, later step that appends to the same error list.
 */
#include "TConfigReader.h"

#include <sys/select.h>
#include <algorithm>
#include <charconv>
#include <map>
#include <optional>
#include <utility>

#include "Global/TIniDocument.h"
#include "TLimits.h"
#include "TStationLimit.h"
#include "platform/FileSystem.h"

namespace kvtmodbus {

namespace {

using Global::SameText;
using Global::TIniDocument;

// A map is a few hundred lines; anything far larger is not a configuration file.
constexpr std::size_t MaxFileBytes = 1 << 20;

constexpr std::string_view Blanks = " \t";

// Returns a view into the caller's text, so that text must outlive the result. Text that is empty
// or all blanks gives an empty view; without that early return, npos would reach substr as a start
// position and throw.
std::string_view Trim(std::string_view text) {
    const auto first = text.find_first_not_of(Blanks);
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(Blanks);
    return text.substr(first, last - first + 1);
}

// No value of this file can hold a ';', so one starts a comment after a value too.
std::string_view WithoutComment(std::string_view value) {
    // Without a ';' find returns npos, and substr then takes the whole value. The trim comes after
    // the cut, so "discrete 0 ; door" gives "discrete 0" with no blank left at its end.
    return Trim(value.substr(0, value.find(';')));
}

// Splits at runs of blanks and never yields an empty word: "discrete  0 " gives "discrete" and
// "0". The words are views into text and are valid no longer than it is.
std::vector<std::string_view> Words(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t pos = 0;
    while ((pos = text.find_first_not_of(Blanks, pos)) != std::string_view::npos) {
        // The last word has no blank after it, so the search returns npos; min turns that into the
        // end of the text.
        const auto end = std::min(text.find_first_of(Blanks, pos), text.size());
        words.push_back(text.substr(pos, end - pos));
        pos = end;
    }
    return words;
}

// Accepts a number only if the whole text is used, so "12a", "+5" and " 5" give nullopt, as do
// negative numbers. Leading zeros are fine: "015" is 15.
std::optional<int> ParseWhole(std::string_view text) {
    int value = 0;
    // Nine digits at most keep the value within a 32-bit int, the largest being 999999999.
    if (text.empty() || text.size() > 9) {
        return std::nullopt;
    }
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || value < 0) {
        return std::nullopt;
    }
    return value;
}

// Changes ASCII letters only, whatever the locale, and leaves other bytes alone. The results are
// the keys for finding repeated sections and settings, so lookups must use lower-case names too.
std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return lower;
}

std::string Quoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

// Holds the state of one parse. Run moves the result out at its end, so each text needs a parser
// of its own.
class TParser {
  public:
    TParser(std::string text, const std::string& fileName)
        : FDocument(std::move(text)), FFileName(fileName) {}

    TConfigResult Run();

  private:
    struct TSection {
        bool General = false;
        // An index stays good while Stations grows; a pointer could dangle after a push_back.
        std::size_t Station = 0;              // index into FResult.Config.Stations
        std::map<std::string, int> Settings;  // lower-case key -> line, to find repeats
    };

    void Error(int line, const std::string& reason) {
        FErrors.emplace_back(line, FFileName + ":" + std::to_string(line) + ": " + reason);
    }

    void GeneralKey(std::string_view key, std::string_view value, int line);
    void StationKey(TSection& section, std::string_view key, std::string_view value, int line);
    // False when the key is not one of the settings a station or [General] may hold.
    bool CommonSetting(TStationConfig& station, std::string_view key, std::string_view value,
                       int line);
    // Returns false and leaves out unchanged if the value is refused. Most callers ignore the
    // result, since the fault is already recorded and the earlier value stays in place.
    bool Integer(std::string_view key, std::string_view value, int line, int low, int high,
                 int& out);
    void MapEntry(TStationConfig& station, std::string_view key, std::string_view value, int line);
    void FinishStation(TStationConfig& station, const TSection& section);
    void CheckOverlaps();
    void CheckSharedLines();

    TIniDocument FDocument;
    std::string FFileName;
    // Its Errors list stays empty until the end of Run; until then the faults are in FErrors.
    TConfigResult FResult;
    TStationConfig FDefaults;  // what [General] sets for every station
    // Pairs of line and full message, in the order found. That is not file order, because the
    // checks on whole stations run after all lines are read.
    std::vector<std::pair<int, std::string>> FErrors;
};

bool TParser::Integer(std::string_view key, std::string_view value, int line, int low, int high,
                      int& out) {
    const auto number = ParseWhole(value);
    if (!number || *number < low || *number > high) {
        Error(line, std::string(key) + ": want a whole number from " + std::to_string(low) +
                        " to " + std::to_string(high) + ", not " + Quoted(value));
        return false;
    }
    out = *number;
    return true;
}

// The result says whether the key is known, not whether its value was good. A bad PollMs therefore
// yields one fault, and the caller does not go on to treat the key as something else.
bool TParser::CommonSetting(TStationConfig& station, std::string_view key, std::string_view value,
                            int line) {
    if (SameText(key, "PollMs")) {
        Integer(key, value, line, 0, MaxPollMs, station.PollMs);
    } else if (SameText(key, "TimeoutMs")) {
        Integer(key, value, line, 1, MaxTimeoutMs, station.TimeoutMs);
    } else if (SameText(key, "LossAfter")) {
        Integer(key, value, line, 1, MaxLossAfter, station.LossAfter);
    } else if (SameText(key, "SafeOutputsOnExit")) {
        int flag = 0;
        // The flag goes through Integer with limits 0 and 1, so words such as "yes" are refused
        // and the station keeps its earlier choice.
        if (Integer(key, value, line, 0, 1, flag)) {
            station.SafeOutputsOnExit = flag == 1;
        }
    } else {
        return false;
    }
    return true;
}

// Run calls this in its first pass, before any station exists. What lands in FDefaults is copied
// into each station later, while BlinkHz is kept once for the whole configuration.
void TParser::GeneralKey(std::string_view key, std::string_view value, int line) {
    if (SameText(key, "BlinkHz")) {
        double hz = -1;
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), hz);
        // end must reach the end of the value, or "2.5Hz" would pass as 2.5. The negated range
        // test also catches "nan", which from_chars accepts and which would slip through a test
        // for hz < 0 || hz > MaxBlinkHz.
        if (value.empty() || error != std::errc{} || end != value.data() + value.size() ||
            !(hz >= 0 && hz <= MaxBlinkHz)) {
            Error(line, "BlinkHz: want a number from 0 to " + std::to_string(int(MaxBlinkHz)) +
                            ", not " + Quoted(value));
            return;
        }
        FResult.Config.BlinkHz = hz;
    } else if (!CommonSetting(FDefaults, key, value, line)) {
        Error(line, "unknown setting " + Quoted(key) +
                        " in [General] (BlinkHz, PollMs, TimeoutMs, LossAfter, "
                        "SafeOutputsOnExit)");
    }
}

// Tries the shared settings first, then those of a station alone, and takes whatever is left as a
// map entry. Settings may come in any order, so faults that depend on two of them are left to
// FinishStation.
void TParser::StationKey(TSection& section, std::string_view key, std::string_view value,
                         int line) {
    TStationConfig& station = FResult.Config.Stations[section.Station];
    if (CommonSetting(station, key, value, line)) {
        return;
    }
    if (SameText(key, "Host")) {
        // The fault is given at this line, and the empty text is still stored. FinishStation then
        // sees the station as one without a Host.
        if (value.empty()) {
            Error(line, "Host: empty");
        }
        station.Host = value;
    } else if (SameText(key, "Port")) {
        Integer(key, value, line, 1, 65535, station.Port);
    } else if (SameText(key, "Device")) {
        if (value.empty()) {
            Error(line, "Device: empty");
        }
        station.Device = value;
    } else if (SameText(key, "Baud")) {
        const auto baud = ParseWhole(value);
        // A rate must match an element of BaudRates exactly; lying between two of them is not
        // enough. A missing number is tested first, because *baud may not be read without one.
        if (!baud ||
            std::find(std::begin(BaudRates), std::end(BaudRates), *baud) == std::end(BaudRates)) {
            Error(line, "Baud: want a standard rate (1200 ... 921600), not " + Quoted(value));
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
            Error(line, "Parity: want N, E or O (None, Even, Odd), not " + Quoted(value));
        }
    } else if (SameText(key, "DataBits")) {
        Integer(key, value, line, 7, 8, station.DataBits);
    } else if (SameText(key, "StopBits")) {
        Integer(key, value, line, 1, 2, station.StopBits);
    } else if (SameText(key, "UnitId")) {
        // RTU allows less than this, but Device may stand further down in the section.
        // FinishStation narrows the range once the kind of link is known.
        Integer(key, value, line, 0, 255, station.UnitId);
    } else {
        // A misspelt setting ends up here. PolMs=100 is a valid variable name, so the fault
        // reported is that "100" is not a TABLE ADDRESS pair.
        MapEntry(station, key, value, line);
    }
}

// "DI_000", "DI_000-015" or "DI_000-DI_015": kind, first and last channel.
struct TChannelRange {
    TVariableKind Kind;
    int First;
    int Last;
};

// Matches upper-case prefixes only, so "di_000" gives nullopt. A result guarantees at least four
// characters, which lets MapEntry read key[3] without checking the length again.
std::optional<TVariableKind> ChannelPrefix(std::string_view name) {
    if (name.size() < 4 || name[2] != '_') {
        return std::nullopt;
    }
    const auto prefix = name.substr(0, 2);
    if (prefix == "DI") {
        return TVariableKind::BinaryInput;
    }
    if (prefix == "DO") {
        return TVariableKind::BinaryOutput;
    }
    if (prefix == "AI") {
        return TVariableKind::AnalogInput;
    }
    return std::nullopt;
}

// Empty text counts as no digits, which makes "DI_000-", with nothing after the dash, a fault.
bool AllDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A '-' is allowed in names, so "DI_000-015" would pass here as well. MapEntry must therefore try
// the channel form first.
bool ValidVariableName(std::string_view name) {
    return !name.empty() && name.size() <= MaxVariableName &&
           std::all_of(name.begin(), name.end(), [](char c) {
               return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      c == '_' || c == '.' || c == '-';
           });
}

const char* KindPrefix(TVariableKind kind) {
    switch (kind) {
        case TVariableKind::BinaryInput:
            return "DI";
        case TVariableKind::BinaryOutput:
            return "DO";
        default:
            return "AI";
    }
}

// Works in three steps: the key gives the kind and channels, the value gives the table and
// address, and then the two are checked against each other. The first fault ends the entry, and
// nothing is added to the station unless all steps pass.
void TParser::MapEntry(TStationConfig& station, std::string_view key, std::string_view value,
                       int line) {
    TMapEntry entry;
    entry.Line = line;
    const std::string keyText(key);

    // The digit after the prefix separates channels from other names: "DI_000" is a channel, while
    // "DI_Door" falls through to the valid names and is kept as Other.
    if (const auto kind = ChannelPrefix(key); kind && key[3] >= '0' && key[3] <= '9') {
        const auto dash = key.find('-');
        // With no dash the count passed is npos, which takes the rest of the key. For "DI_000-015"
        // the dash is at 6, so three characters from position 3 give "000".
        const auto firstText = key.substr(3, dash == std::string_view::npos ? dash : dash - 3);
        // A single channel is treated as a range whose ends are equal, so the checks below serve
        // both forms.
        auto lastText = dash == std::string_view::npos ? firstText : key.substr(dash + 1);
        // The second end may repeat the prefix. "DI_000-DI_015" loses its "DI_" here and goes on
        // as "015", whereas "DI_000-DO_015" is refused.
        if (const auto lastKind = ChannelPrefix(lastText)) {
            if (*lastKind != *kind) {
                Error(line, keyText + ": a range stays within one kind (" + KindPrefix(*kind) +
                                "_... to " + KindPrefix(*kind) + "_...)");
                return;
            }
            lastText.remove_prefix(3);
        }
        if (!AllDigits(firstText) || !AllDigits(lastText)) {
            Error(line,
                  keyText + ": want a channel or a range like " + KindPrefix(*kind) + "_000-015");
            return;
        }
        const auto first = ParseWhole(firstText.substr(0, 4));
        const auto last = ParseWhole(lastText.substr(0, 4));
        // Length is checked as well as value, so "DI_0001" is refused although its number is
        // small. The tests for a missing number come first because the later ones read *first and
        // *last.
        if (!first || !last || firstText.size() > 3 || lastText.size() > 3 || *first > MaxChannel ||
            *last > MaxChannel) {
            Error(line, keyText + ": channel out of range (0-" + std::to_string(MaxChannel) + ")");
            return;
        }
        if (*last < *first) {
            Error(line, keyText + ": the range runs backwards");
            return;
        }
        entry.Kind = *kind;
        entry.FirstChannel = *first;
        // Both ends are included: 000-015 gives 15 - 0 + 1 = 16 channels.
        entry.Count = *last - *first + 1;
    } else if (key == "KVTConnectStatus" || key == "KVTConnectIndikator") {
        // These two names must be caught before the test for a valid name, which they would pass
        // as ordinary variables.
        Error(line, keyText + ": kvtmodbus writes it itself from the state of the link");
        return;
    } else if (key == "KVTSetOutputRelay") {
        entry.Kind = TVariableKind::RelayRequest;
    } else if (key == "KVTGetOutputRelay") {
        entry.Kind = TVariableKind::RelayState;
    } else if (ValidVariableName(key)) {
        entry.Kind = TVariableKind::Other;
        entry.Name = keyText;
    } else {
        Error(line, Quoted(key) + ": not a setting nor a registry variable name");
        return;
    }

    const auto words = Words(value);
    // Checked before words[0] and words[1] are read; an empty value gives no words at all.
    if (words.size() < 2) {
        Error(line, keyText +
                        ": want TABLE ADDRESS (coil, discrete, input or holding, then a "
                        "number), like \"discrete 0\"");
        return;
    }
    bool known = false;
    for (const TTable table :
         {TTable::Coil, TTable::DiscreteInput, TTable::InputRegister, TTable::HoldingRegister}) {
        if (SameText(words[0], TableName(table))) {
            entry.Table = table;
            known = true;
        }
    }
    if (!known) {
        Error(line, keyText + ": unknown table " + Quoted(words[0]) +
                        " (coil, discrete, input or holding)");
        return;
    }
    const auto address = ParseWhole(words[1]);
    if (!address || *address > MaxAddress) {
        Error(line, keyText + ": address " + Quoted(words[1]) + " out of range (0-65535)");
        return;
    }
    entry.Address = *address;
    // A range takes one address for each channel, counting up from the one given. Sixteen channels
    // from 65530 would end at 65530 + 16 - 1 = 65545 and are refused; from 65520 they end at 65535
    // and fit.
    if (entry.Address + entry.Count - 1 > MaxAddress) {
        Error(line, keyText + ": " + std::to_string(entry.Count) + " objects from " +
                        std::to_string(entry.Address) + " run past address 65535");
        return;
    }
    // The first two words are used up, and next moves past "inverted" if it is there. Whatever it
    // then points at is surplus, so "discrete 0 inverted 5" is refused for "5".
    std::size_t next = 2;
    if (next < words.size() && SameText(words[next], "inverted")) {
        entry.Inverted = true;
        ++next;
    }
    if (next < words.size()) {
        Error(line, keyText + ": unexpected " + Quoted(words[next]) + " after the address");
        return;
    }

    const bool bits = IsBitTable(entry.Table);
    // Stays null while the table suits the kind; otherwise it holds the reason for the message. A
    // variable of kind Other may use any of the tables.
    const char* wrongTable = nullptr;
    switch (entry.Kind) {
        case TVariableKind::BinaryInput:
        case TVariableKind::RelayState:
            wrongTable = bits ? nullptr : "inputs of one bit are read from discrete or coil";
            break;
        case TVariableKind::BinaryOutput:
        case TVariableKind::RelayRequest:
            // Outputs need a coil, because a discrete input is also one bit but in Modbus can only
            // be read.
            wrongTable = entry.Table == TTable::Coil ? nullptr : "outputs are written to coil";
            break;
        case TVariableKind::AnalogInput:
            wrongTable = bits ? "analog inputs are read from input or holding" : nullptr;
            break;
        case TVariableKind::Other:
            break;
    }
    if (wrongTable != nullptr) {
        Error(line, keyText + ": " + wrongTable + ", not " + TableName(entry.Table));
        return;
    }
    if (entry.Inverted && (entry.IsOutput() || !bits)) {
        Error(line, keyText + ": only inputs read from discrete or coil can be inverted");
        return;
    }
    station.Entries.push_back(std::move(entry));
}

// Runs after all lines are read, since a station's settings may stand in any order. The section is
// needed as well as the station: it tells which settings were written there, as opposed to copied
// from the defaults, and on which line.
void TParser::FinishStation(TStationConfig& station, const TSection& section) {
    // Gives 0 for a setting the section does not hold. Lines count from 1, so 0 cannot be mistaken
    // for a real one. The key must be in lower case.
    const auto settingLine = [&](const char* key) {
        const auto it = section.Settings.find(key);
        return it == section.Settings.end() ? 0 : it->second;
    };
    const std::string name = "[" + station.Name + "]";
    // The two are equal both when neither is given and when both are, so one test finds either
    // mistake; the message then tells them apart.
    if (station.Host.empty() == station.Device.empty()) {
        Error(station.Line, station.Host.empty()
                                ? name + ": give Host (Modbus TCP) or Device (RTU)"
                                : name + ": give Host (Modbus TCP) or Device (RTU), not both");
    } else if (station.IsRtu()) {
        if (const int line = settingLine("port")) {
            Error(line, "Port: for Modbus TCP only; this station uses Device (RTU)");
        }
        // If the section has no UnitId line, the value is a default, and the fault is put on the
        // section's header instead.
        if (station.UnitId < 1 || station.UnitId > 247) {
            Error(settingLine("unitid") ? settingLine("unitid") : station.Line,
                  "UnitId: an RTU station's address is 1 to 247, not " +
                      std::to_string(station.UnitId));
        }
    } else {
        // Looks for lines in the section, not at the station's values, because Baud and the others
        // have a value even when nobody wrote them.
        for (const char* key : {"Baud", "Parity", "DataBits", "StopBits"}) {
            const std::string lower = Lower(key);
            if (const int line = settingLine(lower.c_str())) {
                Error(line,
                      std::string(key) + ": for RTU only; this station uses Host (Modbus TCP)");
            }
        }
    }
    // Entries that MapEntry refused were not stored, so a section with nothing but faulty entries
    // is reported here too.
    if (station.Entries.empty()) {
        Error(station.Line, name + ": maps nothing");
    }
}

// Stations on one serial line take turns on it: they must agree on how it runs and each needs
// its own address.
void TParser::CheckSharedLines() {
    const auto& stations = FResult.Config.Stations;
    for (std::size_t b = 0; b < stations.size(); ++b) {
        // Compares each station with those before it, so a pair is seen once and the fault falls
        // on the later one. The break leaves at most one such fault for a station, even if it
        // clashes with several.
        for (std::size_t a = 0; a < b; ++a) {
            const TStationConfig &first = stations[a], &later = stations[b];
            if (!first.IsRtu() || first.Device != later.Device) {
                continue;
            }
            const std::string shares = "[" + later.Name + "]: shares Device " + later.Device +
                                       " with [" + first.Name + "] (line " +
                                       std::to_string(first.Line) + ")";
            if (first.Baud != later.Baud || first.Parity != later.Parity ||
                first.DataBits != later.DataBits || first.StopBits != later.StopBits) {
                Error(later.Line, shares + " but not its Baud, Parity, DataBits and StopBits");
                break;
            }
            if (first.UnitId == later.UnitId) {
                Error(later.Line, shares + " and its UnitId " + std::to_string(later.UnitId));
                break;
            }
        }
    }
}

// Within a station one object may carry one entry; across the file one registry variable may.
void TParser::CheckOverlaps() {
    // First and Last are both part of the range, and hold either addresses or channels depending
    // on the map they are in.
    struct TUse {
        int Line;
        int First;
        int Last;
    };
    // Declared outside the loop, so it gathers uses from all stations; objects is made anew for
    // each, because two stations may both have a coil 0. The name is part of the key to keep
    // variables of kind Other apart.
    std::map<std::pair<int, std::string>, std::vector<TUse>> variables;  // (kind, name) -> uses
    for (const auto& station : FResult.Config.Stations) {
        std::map<TTable, std::vector<TUse>> objects;
        for (const auto& entry : station.Entries) {
            const int last = entry.Address + entry.Count - 1;
            for (const auto& use : objects[entry.Table]) {
                // Two ranges overlap when each starts no later than the other ends. Addresses 0-15
                // and 10-20 do, since 10 <= 15 and 0 <= 20, and the first one shared is max(10, 0)
                // = 10.
                if (entry.Address <= use.Last && use.First <= last) {
                    const int first = std::max(entry.Address, use.First);
                    Error(entry.Line, std::string(TableName(entry.Table)) + " " +
                                          std::to_string(first) + " is already mapped on line " +
                                          std::to_string(use.Line));
                    break;
                }
            }
            // Recorded even after a clash, so that later entries are compared with this one too.
            objects[entry.Table].push_back({entry.Line, entry.Address, last});

            auto& uses = variables[{static_cast<int>(entry.Kind), entry.Name}];
            const int lastChannel = entry.FirstChannel + entry.Count - 1;
            for (const auto& use : uses) {
                if (entry.FirstChannel <= use.Last && use.First <= lastChannel) {
                    // A copy with its first channel moved to the first shared one, so that
                    // VariableName(0) names the channel in conflict and not the start of the
                    // entry.
                    TMapEntry clash = entry;
                    clash.FirstChannel = std::max(entry.FirstChannel, use.First);
                    Error(entry.Line, clash.VariableName(0) + " is already mapped on line " +
                                          std::to_string(use.Line));
                    break;
                }
            }
            uses.push_back({entry.Line, entry.FirstChannel, lastChannel});
        }
    }
}

// The order matters: defaults, then stations, then the checks on what was gathered, and the
// sorting last. A fault added after the sort would not reach the result.
TConfigResult TParser::Run() {
    std::vector<TSection> sections;
    std::map<std::string, int> sectionLines;  // lower-case name -> line
    // Points into sections, where a push_back may move the elements. It is set again after each
    // one, and is null after a faulty header so that the keys below are skipped.
    TSection* current = nullptr;

    // [General] holds defaults for every station, wherever it stands: read it first.
    const auto& lines = FDocument.Lines();
    bool inGeneral = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto& line = lines[i];
        if (line.Kind == TIniDocument::TLineKind::Section) {
            // Any other header ends [General], so its keys stop counting as defaults from there
            // on.
            inGeneral = SameText(line.Name, "General");
        } else if (line.Kind == TIniDocument::TLineKind::Key && inGeneral) {
            GeneralKey(line.Name, WithoutComment(FDocument.Value(line)), static_cast<int>(i + 1));
        }
    }

    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto& line = lines[i];
        const int number = static_cast<int>(i + 1);
        const std::string_view text =
            std::string_view(FDocument.Text()).substr(line.Begin, line.End - line.Begin);
        switch (line.Kind) {
            case TIniDocument::TLineKind::Section: {
                const std::string lower = Lower(line.Name);
                if (line.Name.empty()) {
                    Error(number, "a section needs a name");
                    current = nullptr;
                    break;
                }
                // A repeated section is refused as a whole, not merged. Names are compared in
                // lower case, so [Coupler1] and [coupler1] are the same.
                if (const auto seen = sectionLines.find(lower); seen != sectionLines.end()) {
                    Error(number, "[" + std::string(line.Name) + "] appears twice (first on line " +
                                      std::to_string(seen->second) + ")");
                    current = nullptr;
                    break;
                }
                sectionLines[lower] = number;
                if (SameText(line.Name, "General")) {
                    // [General] gets an element too, or a key right below it would be taken for
                    // one before the first section. Its station index has no meaning, so General
                    // must be tested before the index is used.
                    sections.push_back(TSection{true, 0, {}});
                } else {
                    // Starts as a copy of the defaults, which the station's own keys then
                    // overwrite. This relies on the first pass having read [General] even if it
                    // stands at the end of the file.
                    TStationConfig station = FDefaults;
                    station.Name = line.Name;
                    station.Line = number;
                    FResult.Config.Stations.push_back(std::move(station));
                    sections.push_back(TSection{false, FResult.Config.Stations.size() - 1, {}});
                }
                current = &sections.back();
                break;
            }
            case TIniDocument::TLineKind::Key: {
                if (sections.empty()) {
                    Error(number, "a key before the first section");
                    break;
                }
                if (current == nullptr || current->General) {
                    break;  // a repeated section's keys, or [General], read above
                }
                const std::string_view value = WithoutComment(FDocument.Value(line));
                const std::string lower = Lower(line.Name);
                // Must hold, in lower case, the keys that CommonSetting and StationKey know. A
                // setting left out here would still be read, but its repeats would go unnoticed
                // and FinishStation could not find its line.
                static const char* const settings[] = {
                    "host",     "port",   "device", "baud",      "parity",    "databits",
                    "stopbits", "unitid", "pollms", "timeoutms", "lossafter", "safeoutputsonexit"};
                if (std::find(std::begin(settings), std::end(settings), lower) !=
                    std::end(settings)) {
                    // The first value stands; the repeat is reported and not applied. Map entries
                    // are not tracked here, as CheckOverlaps finds those mapped twice.
                    if (const auto seen = current->Settings.find(lower);
                        seen != current->Settings.end()) {
                        Error(number, std::string(line.Name) + " given twice (first on line " +
                                          std::to_string(seen->second) + ")");
                        break;
                    }
                    current->Settings[lower] = number;
                }
                StationKey(*current, line.Name, value, number);
                break;
            }
            case TIniDocument::TLineKind::Other: {
                const auto trimmed = Trim(text);
                // Some editors put a UTF-8 byte order mark at the start of a file. Alone on the
                // first line it is let through like a blank line; anywhere else it is a fault.
                const bool bom = i == 0 && trimmed == "\xEF\xBB\xBF";
                if (!trimmed.empty() && trimmed.front() != ';' && !bom) {
                    Error(number, "not a [section], KEY=VALUE or ; comment: " +
                                      Quoted(trimmed.substr(0, 40)));
                }
                break;
            }
        }
    }
    // Done here and not at the next header, so that the last section needs no special case.
    for (std::size_t s = 0; s < sections.size(); ++s) {
        if (!sections[s].General) {
            FinishStation(FResult.Config.Stations[sections[s].Station], sections[s]);
        }
    }
    CheckSharedLines();
    if (FResult.Config.Stations.empty()) {
        // There is no line to blame, so the message has none, and the 0 sorts it ahead of the
        // other faults.
        FErrors.emplace_back(0, FFileName +
                                    ": no station: add a section such as [coupler1] "
                                    "with Host= and a map");
    }
    CheckOverlaps();
    // FD_SETSIZE is the number of descriptors a select() set can hold, passed in here as the limit
    // to check the stations against. A fault comes back as a line and a reason.
    if (const auto fault = StationLimitFault(FResult.Config.Stations, FD_SETSIZE)) {
        Error(fault->first, fault->second);
    }
    // Puts the faults in file order. Being stable, the sort keeps several faults of one line in
    // the order they were found.
    std::stable_sort(FErrors.begin(), FErrors.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [line, text] : FErrors) {
        FResult.Errors.push_back(std::move(text));
    }
    // FResult is a member, so a plain return would copy it; the move leaves the parser without a
    // result.
    return std::move(FResult);
}

}  // namespace

// Needs no file: fileName is used just to begin the messages. Faults come back in Errors, so
// callers must look there before using Config.
TConfigResult ParseConfig(std::string text, const std::string& fileName) {
    return TParser(std::move(text), fileName).Run();
}

// A file that cannot be read gives a default Config and a single error without a line number, in
// the same form as a parsing fault. The size limit is handed to the reader, so an oversized file
// is refused there and not parsed.
TConfigResult ReadConfigFile(const std::string& fileName) {
    platform::TFileContent content = platform::ReadWholeFile(fileName, MaxFileBytes);
    if (content.State != platform::TFileContent::TState::Read) {
        TConfigResult result;
        result.Errors.push_back(fileName + ": " +
                                (content.State == platform::TFileContent::TState::Missing
                                     ? std::string("no such file")
                                     : content.Reason));
        return result;
    }
    return ParseConfig(std::move(content.Text), fileName);
}

// Looks up the variables of a configuration already parsed; a lookup result of 0 means the name is
// unknown. Its faults go after those already in Errors and are not sorted in among them.
void CheckVariables(TConfigResult& result, const std::string& fileName,
                    const TVariableLookup& lookup) {
    for (const auto& station : result.Config.Stations) {
        for (const auto& entry : station.Entries) {
            // Channel ranges are checked at both ends; the registry keeps each kind consecutive.
            for (const int i : {0, entry.Count - 1}) {
                const std::string name = entry.VariableName(i);
                if (lookup(name) == 0) {
                    result.Errors.push_back(fileName + ":" + std::to_string(entry.Line) + ": " +
                                            name + ": the registry has no such variable");
                    // One fault per entry is enough. It also matters for a single channel, where
                    // both ends are index 0 and the same name would be reported twice.
                    break;
                }
            }
        }
    }
}

}  // namespace kvtmodbus
