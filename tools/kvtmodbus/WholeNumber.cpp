/*
 * Parses text that must be a number from its first character to its last; nine digits at most fit
 * a 32-bit int.
 */
#include "WholeNumber.h"

#include <charconv>

namespace kvtmodbus {

std::optional<int> ParseWhole(std::string_view text) {
    int value = 0;
    if (text.empty() || text.size() > 9) {
        return std::nullopt;
    }
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || value < 0) {
        return std::nullopt;
    }
    return value;
}

}  // namespace kvtmodbus
