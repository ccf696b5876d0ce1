#include "EngineeringValue.h"

#include <charconv>
#include <cmath>
#include <string>

namespace kvthist {

double EngineeringValue(std::string_view text, char decimalSeparator) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    std::string number(text);
    for (char& c : number) {
        if (c == decimalSeparator) {
            c = '.';
        }
    }
    double value = 0;
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (number.empty() || error != std::errc() || end != number.data() + number.size()) {
        return std::nan("");
    }
    return value;
}

}  // namespace kvthist
