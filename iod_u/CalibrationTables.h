#pragma once

#include <cstdint>

#include "platform/numbers/TReal48.h"

namespace iod_u {

// Four analog modules of eight channels; every table is indexed by the analog channel number.
inline constexpr int AnalogChannelCount = 32;

// Touched by the main thread only: filled by FormCreate, used by the acquisition passes, changed
// and saved by the calibration editor.
extern platform::TReal48 AnalogCoefficients[AnalogChannelCount];
extern int32_t AnalogOffsets[AnalogChannelCount];
extern int32_t AnalogRawValues[AnalogChannelCount];
extern int32_t SelectedAnalogChannel;
extern bool CalibrationEditorReady;

}  // namespace iod_u
