/*
 * Holds the per-channel calibration and raw-value tables, plus the calibration editor's selected
 * channel and flag.
 */
#include "iod_u/CalibrationTables.h"

namespace iod_u {

platform::TReal48 AnalogCoefficients[AnalogChannelCount];
int32_t AnalogOffsets[AnalogChannelCount] = {};
int32_t AnalogRawValues[AnalogChannelCount] = {};
int32_t SelectedAnalogChannel = 0;
bool CalibrationEditorReady = false;

}  // namespace iod_u
