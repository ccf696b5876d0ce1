#pragma once

#include <optional>
#include <string_view>

#include "TConfigFaults.h"
#include "TMapEntry.h"

namespace kvtmodbus {

// One map line of a station, "VARIABLE=TABLE ADDRESS [inverted]": the entry, or nullopt with its
// fault added to faults. key and value come trimmed, the value without its comment.
std::optional<TMapEntry> ReadMapEntry(std::string_view key, std::string_view value, int line,
                                      TConfigFaults& faults);

}  // namespace kvtmodbus
