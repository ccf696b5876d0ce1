#pragma once

#include <cstdint>

#include "Global/ini/TIniFile.h"
#include "iod_u/RackPlan.h"
#include "iod_u/SignalNames.h"

namespace iod_u {

// The base file as the panel takes it: the module counts as configured (their low 8 bits), what
// of them the rack shows, and the three signal sections.
struct TBaseFile {
    uint8_t Inputs = 0;
    uint8_t Outputs = 0;
    uint8_t Analogs = 0;
    TRackPlan Plan;
    TStringList BinaryInputSignals;
    TStringList AnalogInputSignals;
    TStringList BinaryOutputSignals;
};

TBaseFile ReadBase(const Global::TIniFile& base);

}  // namespace iod_u
