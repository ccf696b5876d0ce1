#pragma once

#include <optional>
#include <string>

#include "iod_u/BaseFile.h"

namespace kvtsim {

// The base file read as the panel reads it (its module counts are what the simulator drives).
// Empty when the file cannot be read; any content, however malformed, gives counts.
std::optional<iod_u::TBaseFile> ReadBaseFile(const std::string& fileName);

}  // namespace kvtsim
