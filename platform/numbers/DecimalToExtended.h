#pragma once

#include <optional>
#include <string_view>

#include "platform/numbers/TReal48.h"

namespace platform {

// The exact value digits * 10^exponent rounded to the nearest extended (ties to even), where
// digits are decimal digit characters. Empty outside the domain it is exact for: at most
// MaxDigits digits and a decimal order (digit count + exponent) within +-MaxOrder.
constexpr int DecimalToExtendedMaxDigits = 400;
constexpr int DecimalToExtendedMaxOrder = 400;
std::optional<Extended> DecimalToExtended(std::string_view digits, int exponent);

}  // namespace platform
