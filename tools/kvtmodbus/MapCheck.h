#pragma once

#include <map>
#include <string>

#include "TConfigFaults.h"
#include "TStationConfig.h"

namespace kvtmodbus {

// The lines on which a station's section set its settings, by lower-case key.
using TSettingLines = std::map<std::string, int>;

// One station once its section is read: a link (Host or Device, and only its own settings) and
// at least one entry.
void CheckStation(const TStationConfig& station, const TSettingLines& settingLines,
                  TConfigFaults& faults);

// The whole map once every station is read: what no single line or station shows. A new rule
// over the whole map goes here.
void CheckMap(const TConfig& config, TConfigFaults& faults);

}  // namespace kvtmodbus
