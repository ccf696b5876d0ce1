#pragma once

#include <cstdint>

#include "KVTSh.h"

namespace tools {

// The whole numbers a variable of one kind holds: a byte variable 0..255, an analog one
// -32768..32767 (signed 16-bit).
struct TValueRange {
    int32_t Min;
    int32_t Max;

    static constexpr TValueRange Of(int32_t kind) {
        return kind == KVTSH_KIND_ANALOG ? TValueRange{-32768, 32767} : TValueRange{0, 255};
    }
    constexpr bool Holds(int64_t value) const { return value >= Min && value <= Max; }
};

}  // namespace tools
