#pragma once

#include <string>
#include <vector>

#include "tools/common/TParseExit.h"

namespace kvtmodbus {

// What kvtmodbus's command line asks for: client mode (ConfigFile) or server mode (Serve).
struct TModbusOptions {
    std::string ConfigFile;
    std::string Registry;  // empty: KVTSH_REGISTRY
    bool Serve = false;
    std::string ListenAddress;
    int ListenPort = 0;
    std::vector<std::string> Writable;
    int MaxClients = 16;
    int IdleTimeoutSeconds = 60;
    bool Verbose = false;
    bool Check = false;
};

// The options, or how the program ends (--help, --version, a usage error).
tools::TParsed<TModbusOptions> ParseCommandLine(int argc, const char* const* argv);

}  // namespace kvtmodbus
