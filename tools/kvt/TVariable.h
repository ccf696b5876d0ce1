#pragma once

#include <cstdint>
#include <string>

namespace kvt {

// One registry variable as the tool shows it.
struct TVariable {
    std::string Name;
    int32_t Id = -1;
    int32_t Kind = 0;
};

const char* KindText(int32_t kind);

}  // namespace kvt
