#pragma once

#include <string>

#include "TPlantConfig.h"
#include "TSimulator.h"
#include "tools/common/TParseExit.h"

namespace kvtsim {

// What kvtsim's command line asks for.
struct TSimulatorOptions {
    TPlantConfig Config;
    TRunOptions Run;
    std::string Registry;  // empty: KVTSH_REGISTRY
    bool Dry = false;
};

// The options, or how the program ends (--help, --version, a usage error).
tools::TParsed<TSimulatorOptions> ParseCommandLine(int argc, const char* const* argv);

}  // namespace kvtsim
