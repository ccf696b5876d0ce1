#pragma once

#include <optional>
#include <string_view>

namespace kvtmodbus {

// A whole number as the map writes one: digits only, at most nine of them; nullopt otherwise.
std::optional<int> ParseWhole(std::string_view text);

}  // namespace kvtmodbus
