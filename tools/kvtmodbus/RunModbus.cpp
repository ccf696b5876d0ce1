#include "RunModbus.h"

#include <chrono>
#include <csignal>
#include <iostream>
#include <memory>

#include "TBridge.h"
#include "TChangeWait.h"
#include "TConfigReader.h"
#include "TMappedVariables.h"
#include "TRegistryChangeWait.h"
#include "TServer.h"
#include "TStationLimit.h"
#include "tools/common/CommandLine.h"
#include "tools/common/ExitCodes.h"
#include "tools/common/RunOnRegistry.h"
#include "tools/common/StopFlag.h"
#include "tools/common/TDriverRegistry.h"
#include "tools/common/TEventLog.h"

namespace kvtmodbus {

namespace {

// Tells a failed Listen apart from the registry failures, which use the shared codes.
constexpr int ExitListen = 5;

void InstallSignalHandlers() {
    tools::InstallStopSignals();
    // A peer that closes its connection must fail a write, not end the program.
    signal(SIGPIPE, SIG_IGN);
}

}  // namespace

int RunServer(const TModbusOptions& options, const std::string& programPath) {
    tools::TEventLog log("kvtmodbus");
    tools::UseRegistry(options.Registry);
    InstallSignalHandlers();
    return tools::RunOnRegistry("kvtmodbus", [&] {
        // A server only answers for the registry: it holds no driver lease.
        tools::TDriverRegistry registry(programPath, false);
        TServer server(options.Writable, options.MaxClients,
                       std::chrono::seconds(options.IdleTimeoutSeconds), log, options.Verbose,
                       std::cout);
        if (!server.Listen(options.ListenAddress, options.ListenPort)) {
            return ExitListen;
        }
        if (!server.Run(tools::StopRequested)) {
            return tools::ExitRegistry;
        }
        return tools::ExitDone;
    });
}

int RunClient(const TModbusOptions& options, const std::string& programPath) {
    tools::TEventLog log("kvtmodbus");
    auto result = ReadConfigFile(options.ConfigFile);
    for (const auto& error : result.Errors) {
        std::cerr << error << "\n";
    }
    if (!result.Ok()) {
        return tools::ExitUsage;
    }
    if (options.Check) {
        std::size_t points = 0;
        for (const auto& station : result.Config.Stations) {
            for (const auto& entry : station.Entries) {
                points += static_cast<std::size_t>(entry.Count);
            }
        }
        std::cout << options.ConfigFile << ": " << result.Config.Stations.size() << " station(s), "
                  << points << " variable(s) mapped\n";
        if (const auto made = NonStandardVariables(result.Config); !made.empty()) {
            std::cout << "created at start where the registry lacks them: " << VariableList(made)
                      << "\n";
        }
        return tools::ExitDone;
    }
    if (const auto fault = StationLimitFault(result.Config.Stations, OpenFileLimit())) {
        std::cerr << options.ConfigFile << ":" << fault->first << ": " << fault->second << "\n";
        return tools::ExitUsage;
    }
    tools::UseRegistry(options.Registry);
    InstallSignalHandlers();
    return tools::RunOnRegistry("kvtmodbus", [&] {
        tools::TDriverRegistry registry(programPath, true);
        // A registry made anew (after a reboot, say) has the standard layout only.
        const auto missing = MissingVariables(result.Config, &tools::TDriverRegistry::Kind);
        for (const auto& variable : missing) {
            tools::TDriverRegistry::Create(variable.Name, variable.Kind);
        }
        if (!missing.empty()) {
            log.Line("created " + VariableList(missing) + ": the map names them");
        }
        CheckVariables(result, options.ConfigFile, &tools::TDriverRegistry::Kind);
        for (const auto& error : result.Errors) {
            std::cerr << error << "\n";
        }
        if (!result.Ok()) {
            return tools::ExitUsage;
        }
        log.Line("started with " + std::to_string(result.Config.Stations.size()) +
                 " station(s) from " + options.ConfigFile);
        const auto makeWait = []() -> std::unique_ptr<TChangeWait> {
            return std::make_unique<TRegistryChangeWait>();
        };
        if (!TBridge(result.Config, registry, makeWait, log, options.Verbose, std::cout)
                 .Run(tools::StopRequested)) {
            return tools::ExitRegistry;
        }
        return tools::ExitDone;
    });
}

}  // namespace kvtmodbus
