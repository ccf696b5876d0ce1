#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "TConfigResult.h"

namespace kvtmodbus {

// Parses the text of a configuration file. fileName only names it in messages.
TConfigResult ParseConfig(std::string text, const std::string& fileName);
// Reads and parses the file; a missing or unreadable file is one error.
TConfigResult ReadConfigFile(const std::string& fileName);

// What the registry knows of a name: its kind (KVTSH_KIND_BYTE or KVTSH_KIND_ANALOG), or 0 when
// it holds no such variable.
using TVariableLookup = std::function<int(const std::string& name)>;

// Adds to result.Errors every map entry whose variables the registry lacks.
void CheckVariables(TConfigResult& result, const std::string& fileName,
                    const TVariableLookup& lookup);

}  // namespace kvtmodbus
