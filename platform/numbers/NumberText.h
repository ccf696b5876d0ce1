#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/numbers/TReal48.h"

namespace platform {

// A number text in a fixed buffer: the conversions never allocate.
struct TNumberText {
    static constexpr std::size_t Capacity = 40;
    char Text[Capacity] = {};
    std::size_t Length = 0;

    std::string_view View() const { return {Text, Length}; }
    std::string Str() const { return std::string(View()); }
};

// Both forms round the value's 18-digit decimal form half away from zero. A NaN gives "NAN",
// an infinity "INF" or "-INF".

// General form with 15 significant digits (coefficients): "1", "0.375", "1.10000000000036",
// "9.9999999999989E-5", "1E15"; zero gives "0".
TNumberText FormatGeneral(Extended value, char decimalSeparator);

// Fixed form of an analog value: at most 12 significant digits and exactly 6 decimals
// ("123456789.123000", "-0.000000"), scientific beyond 12 integer digits ("1E12").
// No "+" is added here.
TNumberText FormatFixed(Extended value, char decimalSeparator);

// The user's decimal separator (LC_NUMERIC), read once; "." when the locale's is not one byte.
char UserDecimalSeparator();

// Replaces the locale's separator from now on (tests; 0 restores the locale's).
void SetUserDecimalSeparator(char separator);

}  // namespace platform
