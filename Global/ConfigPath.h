#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "Global/ini/TIniFile.h"

namespace Global {

// Where a reader's complaints go: the panel's event log, or a tool's own log.
using TLogLine = std::function<void(std::string_view)>;

// The program INI's [General] key as a full path: "\" read as "/", expanded against the current
// directory. Empty when the value is empty, names a drive or is too long (the last two logged).
// asRead, when given, receives the value as the file holds it.
std::string ReadConfigPath(const TIniFile& ini, std::string_view key, const TLogLine& log,
                           std::string* asRead = nullptr);

}  // namespace Global
