// kvtmodbus: keeps the registry in step with remote I/O stations over Modbus TCP or RTU, or
// serves the registry to SCADA as a Modbus TCP server.
#include <CLI/CLI.hpp>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "TBridge.h"
#include "TBridgeRegistry.h"
#include "TChangeWait.h"
#include "TConfigReader.h"
#include "TLog.h"
#include "TRegistryChangeWait.h"
#include "TServer.h"
#include "tools/common/StopFlag.h"

namespace {

constexpr int ExitUsage = 2;
constexpr int ExitRegistry = 3;
constexpr int ExitDriverBusy = 4;
constexpr int ExitListen = 5;

void InstallSignalHandlers() {
    tools::InstallStopSignals();
    // A peer that closes its connection must fail a write, not end the program.
    signal(SIGPIPE, SIG_IGN);
}

constexpr const char* Description =
    "kvtmodbus - keep the registry in step with Modbus I/O stations, or serve it over Modbus";

constexpr const char* Footer =
    R"(Client mode (the default) polls every station of the configuration file and keeps the
registry in step: inputs (DI_nnn, AI_nn, KVTGetOutputRelay, mapped variables) are read from the
stations, outputs (DO_nnn, KVTSetOutputRelay, variables mapped to coil or holding) are written to
them when they change, all of them after every (re)connect. KVTConnectStatus is 1 while every
station answers and 0 after LossAfter failed cycles of any one; KVTConnectIndikator blinks at
BlinkHz while the link is up. Link changes, protocol exceptions and reconnects are logged on
standard error with a time stamp. See docs/DRIVERS.md and the example Modbus.ini.

Server mode (--serve) answers Modbus TCP requests from the registry:
  discrete input n   DI_n   (n = 0..255, read only)
  coil n             DO_n
  input register n   AI_n   (signed 16-bit, read only)
  holding register   0 KVTConnectStatus, 1 KVTConnectIndikator, 2 KVTSetOutputRelay,
                     3 KVTGetOutputRelay, then from 4 every other variable (those made with
                     kvt create) in the order of their identifiers (kvt list shows it)
Function codes 1-6, 15 and 16. A write is refused with exception 1 (illegal function) when no
--writable is given and with exception 2 (illegal data address) when a variable it touches
matches none of the --writable patterns; nothing of a refused request is written. Byte
variables take 0-255 (exception 3 otherwise).

Exit codes:
  0  ended by SIGTERM, SIGINT or SIGHUP (or --check found no fault)
  2  usage: bad command line, or a fault in the configuration file (each one reported as
     FILE:LINE: reason)
  3  registry unusable (cannot be opened, lacks a standard variable) or lost while running
     (removed, replaced, cut short)
  4  client mode: another driver (kvtsim, another kvtmodbus) already holds the registry
  5  server mode: cannot listen on the address

Examples:
  kvtmodbus --config /etc/omnikvtlink/Modbus.ini -v
  kvtmodbus --config Modbus.ini --check
  kvtmodbus --serve 1502 --writable 'DO_*' --writable KVTSetOutputRelay
  kvtmodbus --serve 0.0.0.0:502 --registry /run/kvtsh/registry)";

// "[ADDRESS:]PORT"; an IPv6 address goes in brackets: [::1]:1502.
bool ParseListen(const std::string& text, std::string& address, int& port) {
    std::string portText = text;
    address = "127.0.0.1";
    const auto colon = text.rfind(':');
    if (colon != std::string::npos) {
        address = text.substr(0, colon);
        portText = text.substr(colon + 1);
        if (address.size() >= 2 && address.front() == '[' && address.back() == ']') {
            address = address.substr(1, address.size() - 2);
        }
        if (address.empty()) {
            return false;
        }
    }
    if (portText.empty() || portText.size() > 5 ||
        portText.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    port = std::stoi(portText);
    return port <= 65535;
}

}  // namespace

int main(int argc, char** argv) {
    std::string configFile, registryPath, serve;
    std::vector<std::string> writable;
    int maxClients = 16;
    bool verbose = false, check = false;

    CLI::App app{Description};
    app.footer(Footer);
    app.set_version_flag("--version", "kvtmodbus 1.0.0 (omniKVTlink)");
    auto* config = app.add_option("--config", configFile, "Configuration file of client mode")
                       ->type_name("FILE");
    app.add_flag("--check", check,
                 "Read the configuration file, report every fault, and exit (2 when there is "
                 "one) without touching the registry or a station")
        ->needs(config);
    app.add_option("--registry", registryPath, "Registry file to use instead of KVTSH_REGISTRY")
        ->type_name("FILE");
    auto* serveOption =
        app.add_option("--serve", serve,
                       "Server mode: listen for Modbus TCP clients on ADDRESS (default "
                       "127.0.0.1; 0.0.0.0 for every IPv4 address) and PORT (0: any free one)")
            ->type_name("[ADDRESS:]PORT")
            ->excludes(config);
    app.add_option("--writable", writable,
                   "Server mode: clients may write the variables matching GLOB (repeatable; "
                   "without it every write is refused)")
        ->type_name("GLOB")
        ->needs(serveOption);
    app.add_option("--max-clients", maxClients,
                   "Server mode: most clients served at once; more are turned away")
        ->check(CLI::Range(1, 256))
        ->capture_default_str()
        ->needs(serveOption)
        ->type_name("N");
    app.add_flag("-v,--verbose", verbose, "Print one status line per second on standard output");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return ExitUsage;
    }
    if (serve.empty() && configFile.empty()) {
        std::cerr << "kvtmodbus: give --config FILE (client mode) or --serve PORT (server mode); "
                     "--help tells more\n";
        return ExitUsage;
    }

    kvtmodbus::TLog log;
    if (!serve.empty()) {
        std::string address;
        int port = 0;
        if (!ParseListen(serve, address, port)) {
            std::cerr << "kvtmodbus: --serve wants [ADDRESS:]PORT, not \"" << serve << "\"\n";
            return ExitUsage;
        }
        if (!registryPath.empty()) {
            setenv("KVTSH_REGISTRY", registryPath.c_str(), 1);
        }
        InstallSignalHandlers();
        try {
            // A server only answers for the registry: it holds no driver lease.
            kvtmodbus::TBridgeRegistry registry(argv[0], false);
            kvtmodbus::TServer server(writable, maxClients, log, verbose, std::cout);
            if (!server.Listen(address, port)) {
                return ExitListen;
            }
            if (!server.Run(tools::StopRequested)) {
                return ExitRegistry;
            }
        } catch (const kvtmodbus::ERegistryError& e) {
            std::cerr << "kvtmodbus: " << e.what() << "\n";
            return ExitRegistry;
        }
        return EXIT_SUCCESS;
    }

    auto result = kvtmodbus::ReadConfigFile(configFile);
    for (const auto& error : result.Errors) {
        std::cerr << error << "\n";
    }
    if (!result.Ok()) {
        return ExitUsage;
    }
    if (check) {
        std::size_t points = 0;
        for (const auto& station : result.Config.Stations) {
            for (const auto& entry : station.Entries) {
                points += static_cast<std::size_t>(entry.Count);
            }
        }
        std::cout << configFile << ": " << result.Config.Stations.size() << " station(s), "
                  << points << " variable(s) mapped\n";
        return EXIT_SUCCESS;
    }
    if (!registryPath.empty()) {
        setenv("KVTSH_REGISTRY", registryPath.c_str(), 1);
    }
    InstallSignalHandlers();
    try {
        kvtmodbus::TBridgeRegistry registry(argv[0], true);
        kvtmodbus::CheckVariables(result, configFile, &kvtmodbus::TBridgeRegistry::Kind);
        for (const auto& error : result.Errors) {
            std::cerr << error << "\n";
        }
        if (!result.Ok()) {
            return ExitUsage;
        }
        log.Line("started with " + std::to_string(result.Config.Stations.size()) +
                 " station(s) from " + configFile);
        const auto makeWait = []() -> std::unique_ptr<kvtmodbus::TChangeWait> {
            return std::make_unique<kvtmodbus::TRegistryChangeWait>();
        };
        if (!kvtmodbus::TBridge(result.Config, registry, makeWait, log, verbose, std::cout)
                 .Run(tools::StopRequested)) {
            return ExitRegistry;
        }
    } catch (const kvtmodbus::EDriverBusy& e) {
        std::cerr << "kvtmodbus: " << e.what() << "\n";
        return ExitDriverBusy;
    } catch (const kvtmodbus::ERegistryError& e) {
        std::cerr << "kvtmodbus: " << e.what() << "\n";
        return ExitRegistry;
    }
    return EXIT_SUCCESS;
}
