#pragma once

#include <cstddef>
#include <string>

namespace kvtmqtt {

// `count` bytes from the kernel's random source, unpredictable to anyone who saw the ones
// before (reply tokens, correlation data). Throws std::runtime_error when there is none.
std::string RandomBytes(size_t count);
// The same as lower-case hexadecimal text, two digits a byte.
std::string RandomHex(size_t count);

}  // namespace kvtmqtt
