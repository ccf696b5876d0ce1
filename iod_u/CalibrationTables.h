#pragma once

#include <cstdint>

#include "iod_u/RackPlan.h"
#include "platform/numbers/TReal48.h"

namespace iod_u {

// Every table is indexed by the analog channel number: 32 entries.
inline constexpr int AnalogChannelCount = AnalogModuleLimit * AnalogModuleChannelCount;

// Touched by the main thread only: filled by FormCreate, used by the acquisition passes, changed
// and saved by the calibration editor.
extern platform::TReal48 AnalogCoefficients[AnalogChannelCount];
extern int32_t AnalogOffsets[AnalogChannelCount];
extern int32_t AnalogRawValues[AnalogChannelCount];
extern int32_t SelectedAnalogChannel;
extern bool CalibrationEditorReady;

}  // namespace iod_u
