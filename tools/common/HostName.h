#pragma once

#include <string>

namespace tools {

// This machine's name, "localhost" when it cannot be read: the default plant id and topic prefix.
std::string HostName();

}  // namespace tools
