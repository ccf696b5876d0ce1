#pragma once

#include <string_view>

namespace Global {

// Writes [General] Status = digit to the status file and logs "Write Status = " + digit + " ".
void WriteStatus(std::string_view digit);

}  // namespace Global
