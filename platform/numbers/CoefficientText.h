#pragma once

#include <string_view>

#include "platform/numbers/NumberText.h"
#include "platform/numbers/TReal48.h"

namespace platform {

enum class TCoefficientStatus { Ok, NotANumber, OutOfRange };

struct TCoefficientRead {
    TReal48 Value;  // 1 (neutral gain) unless Status is Ok
    TCoefficientStatus Status = TCoefficientStatus::Ok;
};

// Coefficient text as stored in the settings file: every "," becomes "."; then optional leading
// blanks, optional sign, digits, optional "." and digits, optional exponent; nothing may follow.
// The empty text gives 0.
TCoefficientRead ParseCoefficient(std::string_view text);

// The general form with "." as decimal point, whatever the user's separator.
TNumberText FormatCoefficient(TReal48 value);

}  // namespace platform
