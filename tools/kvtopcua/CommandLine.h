#pragma once

#include "TOpcuaOptions.h"
#include "tools/common/TParseExit.h"

namespace kvtopcua {

// The options, or how the program ends (--help, --version, a usage error).
tools::TParsed<TOpcuaOptions> ParseCommandLine(int argc, const char* const* argv);

}  // namespace kvtopcua
