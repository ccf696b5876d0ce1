#pragma once

#include <array>
#include <cstdint>

namespace tools {

// The registry's 4-byte little-endian value buffer.
using TValueBuffer = std::array<unsigned char, 4>;

// A byte variable keeps the first byte of the buffer, an analog one the first two (signed
// 16-bit); the rest is ignored, so one encoding serves both kinds.
TValueBuffer EncodeValue(int32_t value);
// A read fills the buffer with the value widened to 32 bits: the byte, or the sign-extended
// analog value.
int32_t DecodeValue(const TValueBuffer& buffer);

}  // namespace tools
