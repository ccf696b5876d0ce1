#pragma once

#include <cstddef>
#include <string_view>

namespace tools {

// The length of the valid UTF-8 sequence at text[i] (1 for ASCII), or 0: overlong forms,
// surrogates and code points beyond U+10FFFF are not valid, nor a sequence cut short.
size_t Utf8SequenceLength(std::string_view text, size_t i);

}  // namespace tools
