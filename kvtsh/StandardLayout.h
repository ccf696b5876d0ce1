#pragma once

#include "Private.h"

#include <vector>

namespace kvtsh {

// The complete file image of a new registry: AI_00..AI_255 (analog), DI_000..DI_255,
// DO_000..DO_255 (byte), then KVTConnectStatus, KVTConnectIndikator, KVTSetOutputRelay and
// KVTGetOutputRelay (byte), all zero, with room for more variables.
std::vector<unsigned char> StandardLayout();

}  // namespace kvtsh
