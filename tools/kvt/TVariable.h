/*
 * Brings the shared variable type into kvt and adds the display text of its kind.
 */
#pragma once

#include <cstdint>

#include "tools/common/TVariable.h"

namespace kvt {

using tools::TVariable;

const char* KindText(int32_t kind);

}  // namespace kvt
