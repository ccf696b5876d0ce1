#pragma once

#include "Private.h"

#include <cstdint>

#include "Layout.h"

namespace kvtsh {

// 0 when the header describes a registry of this version whose geometry matches the file's
// actual size, else KVTSH_E_FORMAT. Everything later reads relies on this.
int32_t CheckHeader(const FileHeader& header, uint64_t actualSize);

// 0 when every published variable has a terminated, non-empty name, a known kind and a value of
// its kind, and every index slot points inside the table; else KVTSH_E_FORMAT. The header must
// have passed CheckHeader.
int32_t CheckContent(const unsigned char* file);

}  // namespace kvtsh
