/*
 * Puts one fuzz input through three checks in turn and returns the first complaint, or an empty
 * text when all pass. The bytes serve as text for the round trip and for the comparison with
 * strtold, and their first ten also as a raw 80-bit number for the 18-digit form. Each check
 * computes its expectation anew, so they share no state and could run in another order.
 */
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "FuzzChecks.h"
#include "platform/numbers/CoefficientText.h"
#include "platform/numbers/NumberText.h"
#include "platform/numbers/TDecimalForm.h"

namespace fuzz {

namespace {

using platform::Extended;
using platform::TCoefficientStatus;

// Keeps a complaint on one printable line: bytes outside printable ASCII become a backslash, x and
// two hex digits. A backslash in the input is copied as it is.
std::string Quoted(std::string_view text) {
    std::string result = "<";
    for (const char c : text) {
        if (c >= 0x20 && c < 0x7f) {
            result += c;
        } else {
            char hex[8];
            // The cast stops a negative char from widening to an int with leading f digits, so
            // byte 0xff prints as two digits and not eight.
            std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(c));
            result += hex;
        }
    }
    return result + ">";
}

std::string CheckRoundTrip(std::string_view text) {
    const platform::TCoefficientRead read = platform::ParseCoefficient(text);
    if (read.Status != TCoefficientStatus::Ok) {
        // A rejected text must still carry a usable value, and that value has to be exactly 1.
        if (read.Value.ToExtended() != 1) {
            return "a rejected text does not give 1: " + Quoted(text);
        }
        return {};
    }
    const platform::TNumberText written = platform::FormatCoefficient(read.Value);
    // A length equal to Capacity already counts as too long.
    if (written.Length == 0 || written.Length >= platform::TNumberText::Capacity) {
        return "written text of unexpected length for " + Quoted(text);
    }
    const platform::TCoefficientRead again = platform::ParseCoefficient(written.View());
    if (again.Status != TCoefficientStatus::Ok || !(again.Value == read.Value)) {
        return "written text " + Quoted(written.View()) + " reads back differently, from " +
               Quoted(text);
    }
    // The second text must equal the first one, or a file would change on every save although
    // nobody edited the value.
    if (platform::FormatCoefficient(again.Value).View() != written.View()) {
        return "text changes from save to save: " + Quoted(written.View());
    }
    for (const char separator : {'.', ','}) {
        const Extended value = read.Value.ToExtended();
        if (platform::FormatFixed(value, separator).Length >= platform::TNumberText::Capacity ||
            platform::FormatGeneral(value, separator).Length >= platform::TNumberText::Capacity) {
            return "text too long for " + Quoted(text);
        }
    }
    return {};
}

// glibc's strtold converts exactly; on the characters both accept, both must agree.
std::string CheckAgainstStrtold(std::string_view text) {
    std::string normalized(text);
    for (char& c : normalized) {
        c = c == ',' ? '.' : c;
    }
    // strtold also takes hexadecimal, "inf" and "nan", so a text with any other character is left
    // out of the comparison, as are empty, all-blank and very long ones.
    if (normalized.find_first_not_of("0123456789+-.eE ") != std::string::npos ||
        normalized.find_first_not_of(' ') == std::string::npos || normalized.size() > 4000) {
        return {};
    }
    char* end = nullptr;
    const Extended expected = std::strtold(normalized.c_str(), &end);
    // strtold skips leading blanks but not trailing ones, so "1.5 " leaves end before the blank
    // and counts as not fully taken.
    const bool strtoldTakesAll = end == normalized.c_str() + normalized.size();
    const platform::TCoefficientRead read = platform::ParseCoefficient(text);
    // OutOfRange is still good syntax; only NotANumber has to match a text that strtold does not
    // take whole.
    if ((read.Status != TCoefficientStatus::NotANumber) != strtoldTakesAll) {
        return "syntax differs from strtold's: " + Quoted(text);
    }
    if (read.Status == TCoefficientStatus::Ok) {
        const auto rounded = platform::TReal48::FromExtended(expected);
        if (!rounded || !(*rounded == read.Value)) {
            return "value differs from strtold's: " + Quoted(text);
        }
    }
    // The opposite error: a text may be called out of range only if strtold's value has no TReal48
    // form either.
    if (read.Status == TCoefficientStatus::OutOfRange &&
        platform::TReal48::FromExtended(expected).has_value()) {
        return "out of range although it fits: " + Quoted(text);
    }
    return {};
}

std::string CheckDecimalForm(std::string_view data) {
    if (data.size() < 10) {
        return {};
    }
    Extended value = 0;
    std::memcpy(&value, data.data(), 10);
    // Encodings the coprocessor never produces (pseudo-denormals, unnormals) must not crash the
    // texts, but they have no value to compare.
    uint64_t significand = 0;
    uint16_t exponentBits = 0;
    std::memcpy(&significand, data.data(), 8);
    std::memcpy(&exponentBits, data.data() + 8, 2);
    const bool integerBit = (significand >> 63) != 0;
    // Bit 63 of the significand is the explicit integer bit. It must be clear when the exponent is
    // zero and set otherwise: 1.0 has exponent 0x3fff and significand 0x8000000000000000.
    const bool canonical = (exponentBits & 0x7fff) == 0 ? !integerBit : integerBit;
    if (!canonical || std::isnan(value) || std::isinf(value) || value == 0) {
        platform::FormatGeneral(value, '.');
        platform::FormatFixed(value, '.');
        return {};
    }
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.17Le", value);
    std::string expected = buffer;
    if (expected[0] == '-') {
        expected.erase(0, 1);
    }
    const platform::TDecimalForm form = platform::TDecimalForm::FromExtended(value);
    std::string digits;
    for (int i = 0; i < form.Count; ++i) {
        digits += static_cast<char>('0' + form.Digits[i]);
    }
    // With the sign erased the positions are fixed: 1.5 prints as "1.50000000000000000e+00", with
    // the first digit at 0, seventeen more from 2 and the exponent from 20. The form's exponent is
    // one higher than printf's, so 1.5 must give 1.
    if (digits != expected.substr(0, 1) + expected.substr(2, 17) ||
        form.Exponent != std::atoi(expected.c_str() + 20) + 1) {
        return std::string("18-digit form differs from printf's ") + buffer;
    }
    return {};
}

}  // namespace

std::string CheckCoefficientText(std::string_view data) {
    std::string problem = CheckRoundTrip(data);
    if (problem.empty()) {
        problem = CheckAgainstStrtold(data);
    }
    if (problem.empty()) {
        problem = CheckDecimalForm(data);
    }
    return problem;
}

}  // namespace fuzz
