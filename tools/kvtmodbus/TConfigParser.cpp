/*
 * Turns the lines of an INI document into a TConfig and a list of faults, going on after a fault
 * so that one run reports as many as it can. Run makes two passes: ReadGeneral fills the defaults,
 * then each line goes to SectionLine, KeyLine or OtherLine by its kind. FCurrent links them:
 * SectionLine points it at the section just opened, and KeyLine files keys there. The checks of
 * stations and of the whole map come last, once everything is read.
 */
#include "TConfigParser.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "MapEntryReader.h"
#include "platform/text/Text.h"

namespace kvtmodbus {

namespace {

using Global::TIniDocument;
using platform::Quoted;
using platform::SameText;

// No value of this file can hold a ';', so one starts a comment after a value too.
std::string_view WithoutComment(std::string_view value) {
    // Without a ';' find gives npos and the whole value stays; "discrete 0 ; door" becomes
    // "discrete 0".
    return platform::Trim(value.substr(0, value.find(';')));
}

bool IsSetting(const std::string& lowerKey) {
    static const char* const settings[] = {"host",   "port",      "device",    "baud",
                                           "parity", "databits",  "stopbits",  "unitid",
                                           "pollms", "timeoutms", "lossafter", "safeoutputsonexit"};
    // The list is in lower case, so the key must be lowered before the call.
    return std::find(std::begin(settings), std::end(settings), lowerKey) != std::end(settings);
}

}  // namespace

// [General] holds defaults for every station, wherever it stands: it is read first.
void TConfigParser::ReadGeneral() {
    const auto& lines = FDocument.Lines();
    bool inGeneral = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto& line = lines[i];
        if (line.Kind == TIniDocument::TLineKind::Section) {
            // A repeated [General] is read here too; SectionLine reports the repeat in the second
            // pass.
            inGeneral = SameText(line.Name, "General");
        } else if (line.Kind == TIniDocument::TLineKind::Key && inGeneral) {
            GeneralKey(line.Name, WithoutComment(FDocument.Value(line)), static_cast<int>(i + 1));
        }
    }
}

void TConfigParser::SectionLine(std::string_view name, int line) {
    // Stays null if the section is refused, so that KeyLine skips its keys instead of giving them
    // to the station before it.
    FCurrent = nullptr;
    if (name.empty()) {
        FFaults.Add(line, "a section needs a name");
        return;
    }
    // Names are compared in lower case: [Pump] and [PUMP] are the same section.
    const std::string lower = platform::LowerCase(name);
    if (const auto seen = FSectionLines.find(lower); seen != FSectionLines.end()) {
        FFaults.Add(line, "[" + std::string(name) + "] appears twice (first on line " +
                              std::to_string(seen->second) + ")");
        return;
    }
    FSectionLines[lower] = line;
    if (SameText(name, "General")) {
        FSections.push_back(TSection{true, 0, {}});
    } else {
        // Each station starts as a copy of the defaults, which are complete only because
        // ReadGeneral has already run.
        TStationConfig station = FDefaults;
        station.Name = name;
        station.Line = line;
        FConfig.Stations.push_back(std::move(station));
        // Keeps an index, since a pointer into Stations would not survive the vector growing.
        FSections.push_back(TSection{false, FConfig.Stations.size() - 1, {}});
    }
    // Good until FSections grows again, which happens only in this method, after FCurrent is
    // reset.
    FCurrent = &FSections.back();
}

void TConfigParser::KeyLine(const TIniDocument::TLine& key, int line) {
    if (FSections.empty()) {
        FFaults.Add(line, "a key before the first section");
        return;
    }
    if (FCurrent == nullptr || FCurrent->General) {
        return;  // a repeated section's keys, or [General], read first
    }
    const std::string_view value = WithoutComment(FDocument.Value(key));
    const std::string lower = platform::LowerCase(key.Name);
    if (IsSetting(lower)) {
        if (const auto seen = FCurrent->Settings.find(lower); seen != FCurrent->Settings.end()) {
            FFaults.Add(line, std::string(key.Name) + " given twice (first on line " +
                                  std::to_string(seen->second) + ")");
            return;
        }
        // Remembers the line for the repeat test above and for CheckStation.
        FCurrent->Settings[lower] = line;
    }
    StationKey(*FCurrent, key.Name, value, line);
}

void TConfigParser::OtherLine(std::string_view text, int line) {
    const auto trimmed = platform::Trim(text);
    // A UTF-8 byte order mark alone on the first line is let through; anywhere else it is a fault.
    const bool bom = line == 1 && trimmed == "\xEF\xBB\xBF";
    if (!trimmed.empty() && trimmed.front() != ';' && !bom) {
        FFaults.Add(line,
                    "not a [section], KEY=VALUE or ; comment: " + Quoted(trimmed.substr(0, 40)));
    }
}

TConfigResult TConfigParser::Run() && {
    ReadGeneral();
    const auto& lines = FDocument.Lines();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto& line = lines[i];
        const int number = static_cast<int>(i + 1);
        switch (line.Kind) {
            case TIniDocument::TLineKind::Section:
                SectionLine(line.Name, number);
                break;
            case TIniDocument::TLineKind::Key:
                KeyLine(line, number);
                break;
            case TIniDocument::TLineKind::Other:
                OtherLine(
                    std::string_view(FDocument.Text()).substr(line.Begin, line.End - line.Begin),
                    number);
                break;
        }
    }
    // Waits for the last line because a station's settings and entries may come in any order.
    for (const TSection& section : FSections) {
        if (!section.General) {
            CheckStation(FConfig.Stations[section.Station], section.Settings, FFaults);
        }
    }
    // Must run before FConfig is moved into the result.
    CheckMap(FConfig, FFaults);
    TConfigResult result;
    result.Config = std::move(FConfig);
    // The checks add their faults last; sorting puts them among those of the lines they concern.
    result.Errors = std::move(FFaults).InFileOrder();
    return result;
}

}  // namespace kvtmodbus
