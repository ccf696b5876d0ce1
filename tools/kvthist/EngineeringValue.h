#pragma once

#include <string_view>

namespace kvthist {

// The number an analog label shows ("+0.403226", "-2,258065" with a decimal comma), or NaN for
// a text that is no number ("overflow", or nothing yet).
double EngineeringValue(std::string_view text, char decimalSeparator);

}  // namespace kvthist
