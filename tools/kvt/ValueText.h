#pragma once

#include <cstdint>
#include <string_view>

namespace kvt {

enum class TParse { Ok, NotANumber, OutOfRange };

// A value for a variable of the given kind: decimal (byte 0..255, analog -32768..32767) or
// 0x hex (byte 0x0..0xFF, analog 0x0..0xFFFF as the 16-bit pattern, so 0xFFFF is -1).
// On success value holds what a read will return afterwards.
TParse ParseValue(std::string_view text, int32_t kind, int32_t& value);

}  // namespace kvt
