#include "TEngineeringScale.h"

#include <charconv>
#include <cmath>
#include <string_view>

#include "iod_u/AnalogFilter.h"

namespace kvtalarm {

TEngineeringScale::TEngineeringScale(int32_t firstId, const iod_u::TCalibration& calibration)
    : FFirstId(firstId), FCalibration(calibration) {}

double TEngineeringScale::Value(int32_t id, int32_t raw) const {
    if (FFirstId < 0 || id < FFirstId || id >= FFirstId + iod_u::AnalogChannelCount) {
        return raw;
    }
    const int channel = id - FFirstId;
    int32_t ring[iod_u::RingSize];
    std::fill(std::begin(ring), std::end(ring), raw);
    const iod_u::TAnalogValue shown =
        iod_u::FilterValue(iod_u::TrimmedSum(ring), FCalibration.Offsets[channel],
                           FCalibration.Coefficients[channel], '.');
    const std::string_view text(shown.Text.Text, shown.Text.Length);
    const bool plus = !text.empty() && text.front() == '+';
    double value = 0;
    const auto [ptr, ec] =
        std::from_chars(text.data() + (plus ? 1 : 0), text.data() + text.size(), value);
    if (ec != std::errc() || ptr != text.data() + text.size()) {
        // "overflow": beyond every limit on the side the reading lies.
        const long double scaled = static_cast<long double>(raw - FCalibration.Offsets[channel]) *
                                   FCalibration.Coefficients[channel].ToExtended();
        return scaled < 0 ? -HUGE_VAL : HUGE_VAL;
    }
    return value;
}

}  // namespace kvtalarm
