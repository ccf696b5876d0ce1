#pragma once

#include <cstdint>

#include "iod_u/CalibrationSettings.h"

namespace kvtalarm {

// The engineering value of an analog channel as the panel shows it, through the panel's own
// filter and calibration code: for a reading that has stood for the filter's window the panel's
// trimmed mean is the reading itself, so the alarm judges the text the value label settles on.
// The alarm's deadband and on-delay stand in for the filter against noise. Analog variables
// outside the channels (AI_00 onwards) are judged on their raw value.
class TEngineeringScale {
  public:
    TEngineeringScale() = default;
    // `firstId`: the registry identifier of AI_00; -1 when the registry has none.
    TEngineeringScale(int32_t firstId, const iod_u::TCalibration& calibration);

    double Value(int32_t id, int32_t raw) const;

  private:
    int32_t FFirstId = -1;
    iod_u::TCalibration FCalibration;
};

}  // namespace kvtalarm
