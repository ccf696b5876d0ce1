#include "platform/numbers/CoefficientText.h"

#include <algorithm>
#include <cstdint>

#include "platform/numbers/DecimalToExtended.h"

namespace platform {

namespace {

// Enough digits to tell every extended halfway point inside the 6-byte range (at most about
// 160 significant digits) from its neighbours; the rest only counts as "non-zero or not".
constexpr int KeptDigits = 300;
constexpr int64_t ExponentClamp = 1000000;
// Decimal orders beyond which the 6-byte real certainly cannot hold the value
// (10^39 > 2^127) or certainly makes it 0 (10^-39 < 2^-128).
constexpr int64_t HighestOrder = 39;
constexpr int64_t LowestOrder = -39;

TCoefficientRead Failed(TCoefficientStatus status) {
    return {*TReal48::FromExtended(1), status};
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

TCoefficientRead ParseCoefficient(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size() && text[pos] == ' ') {
        ++pos;
    }
    if (pos == text.size()) {
        return {};  // the empty text (or blanks alone) is 0
    }
    bool negative = false;
    if (text[pos] == '+' || text[pos] == '-') {
        negative = text[pos] == '-';
        ++pos;
    }

    // Significant digits of the mantissa, leading zeros dropped; value = kept * 10^scale.
    char kept[KeptDigits + 1];
    int keptCount = 0;
    bool droppedNonZero = false;
    int64_t scale = 0;
    int mantissaDigits = 0;
    bool inFraction = false;
    for (; pos < text.size(); ++pos) {
        const char c = text[pos];
        if ((c == '.' || c == ',') && !inFraction) {
            inFraction = true;  // "," counts as "." in coefficient texts
            continue;
        }
        if (!IsDigit(c)) {
            break;
        }
        ++mantissaDigits;
        if (keptCount == 0 && c == '0') {
            if (inFraction) {
                --scale;
            }
            continue;
        }
        if (keptCount < KeptDigits) {
            kept[keptCount++] = c;
            if (inFraction) {
                --scale;
            }
        } else {
            droppedNonZero = droppedNonZero || c != '0';
            if (!inFraction) {
                ++scale;
            }
        }
    }
    if (mantissaDigits == 0) {
        return Failed(TCoefficientStatus::NotANumber);
    }
    if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
        ++pos;
        bool negativeExponent = false;
        if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
            negativeExponent = text[pos] == '-';
            ++pos;
        }
        int64_t exponent = 0;
        int exponentDigits = 0;
        for (; pos < text.size() && IsDigit(text[pos]); ++pos) {
            exponent = std::min(exponent * 10 + (text[pos] - '0'), ExponentClamp);
            ++exponentDigits;
        }
        if (exponentDigits == 0) {
            return Failed(TCoefficientStatus::NotANumber);
        }
        scale += negativeExponent ? -exponent : exponent;
    }
    if (pos != text.size()) {
        return Failed(TCoefficientStatus::NotANumber);
    }
    if (keptCount == 0) {
        return {};  // zero, whatever its sign or exponent
    }
    if (droppedNonZero) {
        // A trailing 1 stands for the dropped digits: it keeps the value off any halfway point.
        kept[keptCount++] = '1';
        --scale;
    }
    const int64_t order = keptCount + scale;
    if (order > HighestOrder) {
        return Failed(TCoefficientStatus::OutOfRange);
    }
    if (order < LowestOrder) {
        return {};
    }
    const std::optional<Extended> magnitude = DecimalToExtended(
        std::string_view(kept, static_cast<std::size_t>(keptCount)), static_cast<int>(scale));
    if (!magnitude) {
        return Failed(TCoefficientStatus::OutOfRange);
    }
    const std::optional<TReal48> value = TReal48::FromExtended(negative ? -*magnitude : *magnitude);
    if (!value) {
        return Failed(TCoefficientStatus::OutOfRange);
    }
    return {*value, TCoefficientStatus::Ok};
}

TNumberText FormatCoefficient(TReal48 value) {
    return FormatGeneral(value.ToExtended(), '.');
}

}  // namespace platform
