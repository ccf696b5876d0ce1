#pragma once

#include <cstdint>
#include <string>

namespace tools {

// One registry variable as a tool sees it.
struct TVariable {
    int32_t Id = -1;
    std::string Name;
    int32_t Kind = 0;  // KVTSH_KIND_*
};

}  // namespace tools
