#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Global/ini/TIniDocument.h"
#include "MapCheck.h"
#include "TConfigFaults.h"
#include "TConfigResult.h"

namespace kvtmodbus {

// Reads a map's text line by line: sections become stations (or [General]'s defaults), keys
// become settings or map entries, and every fault is collected with its line.
class TConfigParser {
  public:
    TConfigParser(std::string text, const std::string& fileName)
        : FDocument(std::move(text)), FFaults(fileName) {}

    TConfigResult Run() &&;

  private:
    struct TSection {
        bool General = false;
        std::size_t Station = 0;  // index into FConfig.Stations
        TSettingLines Settings;   // to find repeats and settings that do not fit the link
    };

    // Lines and sections (TConfigParser.cpp).
    void ReadGeneral();
    void SectionLine(std::string_view name, int line);
    void KeyLine(const Global::TIniDocument::TLine& key, int line);
    void OtherLine(std::string_view text, int line);

    // Settings (TConfigParserSettings.cpp).
    void GeneralKey(std::string_view key, std::string_view value, int line);
    void StationKey(TSection& section, std::string_view key, std::string_view value, int line);
    // False when the key is not one of the settings a station or [General] may hold.
    bool CommonSetting(TStationConfig& station, std::string_view key, std::string_view value,
                       int line);
    bool Integer(std::string_view key, std::string_view value, int line, int low, int high,
                 int& out);

    Global::TIniDocument FDocument;
    TConfigFaults FFaults;
    TConfig FConfig;
    TStationConfig FDefaults;  // what [General] sets for every station
    std::vector<TSection> FSections;
    std::map<std::string, int> FSectionLines;  // lower-case name -> line
    TSection* FCurrent = nullptr;              // null after a faulty section header
};

}  // namespace kvtmodbus
