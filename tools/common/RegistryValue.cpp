/*
 * Converts between int32_t and the registry's four bytes by shifting, so the result does not
 * depend on the machine's byte order.
 */
#include "RegistryValue.h"

namespace tools {

TValueBuffer EncodeValue(int32_t value) {
    // Unsigned, so a negative value splits into plain bytes: -5 is 0xFFFFFFFB and becomes FB FF FF
    // FF.
    const auto bits = static_cast<uint32_t>(value);
    return {static_cast<unsigned char>(bits & 0xFF), static_cast<unsigned char>((bits >> 8) & 0xFF),
            static_cast<unsigned char>((bits >> 16) & 0xFF),
            static_cast<unsigned char>((bits >> 24) & 0xFF)};
}

int32_t DecodeValue(const TValueBuffer& buffer) {
    const uint32_t bits =
        static_cast<uint32_t>(buffer[0]) | (static_cast<uint32_t>(buffer[1]) << 8) |
        (static_cast<uint32_t>(buffer[2]) << 16) | (static_cast<uint32_t>(buffer[3]) << 24);
    return static_cast<int32_t>(bits);
}

}  // namespace tools
