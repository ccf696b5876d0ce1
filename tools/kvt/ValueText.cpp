#include "ValueText.h"

#include <charconv>

#include "KVTSh.h"
#include "tools/common/TValueRange.h"

namespace kvt {

TParse ParseValue(std::string_view text, int32_t kind, int32_t& value) {
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    if (hex) {
        text.remove_prefix(2);
    }
    if (text.empty() || (text[0] == '+') || (hex && text[0] == '-')) {
        return TParse::NotANumber;
    }
    int64_t number = 0;
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), number, hex ? 16 : 10);
    if (end != text.data() + text.size()) {
        return TParse::NotANumber;
    }
    if (error == std::errc::result_out_of_range) {
        return TParse::OutOfRange;
    }
    if (error != std::errc()) {
        return TParse::NotANumber;
    }
    const tools::TValueRange range = tools::TValueRange::Of(kind);
    if (kind == KVTSH_KIND_ANALOG) {
        // In hexadecimal an analog value is its 16 bits: 0x8000 and above are the negatives.
        if (hex ? number > 0xFFFF : !range.Holds(number)) {
            return TParse::OutOfRange;
        }
        value = static_cast<int16_t>(static_cast<uint16_t>(number));
        return TParse::Ok;
    }
    if (!range.Holds(number)) {
        return TParse::OutOfRange;
    }
    value = static_cast<int32_t>(number);
    return TParse::Ok;
}

}  // namespace kvt
