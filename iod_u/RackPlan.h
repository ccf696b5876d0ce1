#pragma once

#include <cstdint>
#include <string>

namespace iod_u {

// The rack: 21 columns of 46 pixels with a one-pixel gap; columns 4 to 20 take modules.
inline constexpr int ColumnCount = 21;
inline constexpr int ColumnPitch = 47;
inline constexpr int ColumnWidth = 46;
// The form's client width while no calibration editor is open: 987.
inline constexpr int RackWidth = ColumnCount * ColumnPitch;
inline constexpr int RackHeight = 240;
inline constexpr int FirstModuleColumn = 4;
inline constexpr int ModuleColumnCount = ColumnCount - FirstModuleColumn;  // 17

// The form's module slots; the calibration tables hold four analog modules of eight channels.
inline constexpr int InputSlotCount = 16;
inline constexpr int OutputSlotCount = 16;
inline constexpr int AnalogSlotCount = 5;
inline constexpr int AnalogModuleLimit = 4;
inline constexpr int AnalogModuleChannelCount = 8;
inline constexpr int BinaryModuleChannelCount = 16;

struct TRackPlan {
    uint8_t Inputs = 0;
    uint8_t Outputs = 0;
    uint8_t Analogs = 0;
    bool Cut = false;  // the base file named more modules than are shown
};

// What of the configured modules the rack can show: binary inputs first, then binary outputs,
// then analog modules, each within its slots and together within the 17 module columns.
TRackPlan PlanRack(uint8_t inputs, uint8_t outputs, uint8_t analogs);

// The log line that reports a cut rack.
std::string CutRackMessage(uint8_t inputs, uint8_t outputs, uint8_t analogs, const TRackPlan& plan);

}  // namespace iod_u
