#pragma once

#include "TOpcuaOptions.h"

namespace kvtopcua {

// Serves until a stop signal; returns the exit code.
int RunOpcua(const TOpcuaOptions& options, const char* programPath);
// --hash-password: a line from standard input to a hash on standard output.
int HashPassword();

}  // namespace kvtopcua
