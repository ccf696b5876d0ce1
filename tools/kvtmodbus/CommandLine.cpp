#include "CommandLine.h"

#include <CLI/CLI.hpp>

#include "tools/common/CommandLine.h"

namespace kvtmodbus {

namespace {

// Heads the help text, while Footer follows the list of options.
constexpr const char* Description =
    "kvtmodbus - keep the registry in step with Modbus I/O stations, or serve it over Modbus";

constexpr const char* Footer =
    R"(Client mode (the default) polls every station of the configuration file and keeps the
registry in step: inputs (DI_nnn, AI_nn, KVTGetOutputRelay, mapped variables) are read from the
stations, outputs (DO_nnn, KVTSetOutputRelay, variables mapped to coil or holding) are written to
them when they differ from what the station holds (read back at every connect, so a restart
writes nothing that already stands). A cycle is the unit of life: KVTConnectStatus is 1 while
every station completes its cycles, and 0 after LossAfter failed cycles of any one or when none
of its cycles completed within LossAfter x PollMs + TimeoutMs; every request must be answered
whole within TimeoutMs, by the UnitId it was sent to (over Modbus TCP under its transaction
identifier: a stale answer fails the cycle). KVTConnectIndikator blinks at BlinkHz
while cycles complete. An output the station refuses (a protocol exception) is retried once a
second while the rest goes on; -v shows it. Variables the map names outside the standard layout
are created when the registry lacks them. At most 960 stations (each holds a descriptor and
libmodbus uses select(), which takes none at or above 1024; fewer when ulimit -n is lower).
Link changes, protocol exceptions and reconnects are logged on standard error with a time stamp;
a fault that repeats is logged once, then counted once a minute. See docs/DRIVERS.md and the
example Modbus.ini.

Server mode (--serve) answers Modbus TCP requests from the registry:
  discrete input n   DI_n   (n = 0..255, read only)
  coil n             DO_n
  input register n   AI_n   (signed 16-bit, read only)
  holding register   0 KVTConnectStatus, 1 KVTConnectIndikator, 2 KVTSetOutputRelay,
                     3 KVTGetOutputRelay, then from 4 every other variable in the order of
                     their identifiers (kvt list shows it): KVTDriverLease (never writable)
                     once a driver has run, then those made with kvt create
Function codes 1-6, 15, 16 and 43/14 (read device identification: vendor, product code and
version); any other is answered with exception 1 (illegal function). A write is refused with
exception 1 when no --writable is given and with exception 2 (illegal data address) when a
variable it touches matches none of the --writable patterns; nothing of a refused request is
written. Byte variables take 0-255 (exception 3 otherwise). A write the registry does not take (read-only,
file replaced) gets exception 4. While the plant is not live (the registry's driver is gone,
KVTConnectStatus is 0, or the driver's KVTConnectIndikator stood still for 3 s, as a hung
driver's does), holding register 0 reads 0 and every write gets exception 11 (gateway target
failed to respond); a registry that never had a driver is served as it stands. A client that sends no request for --idle-timeout seconds, or leaves a request
unfinished for 1 s, is disconnected (TCP keep-alive also finds a vanished peer in about 90 s);
when all --max-clients slots are taken, the client idle longest (not one in the middle of a
request) is closed for the newcomer.

Exit codes:
  0  ended by SIGTERM, SIGINT or SIGHUP (or --check found no fault)
  2  usage: bad command line, or a fault in the configuration file (each one reported as
     FILE:LINE: reason), more stations than one bridge can serve; a service does not restart
  3  registry unusable (cannot be opened, lacks a standard variable, cannot take a mapped
     variable) or lost while running (removed, replaced, cut short); a service restarts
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
    // Without an address only this machine can connect; listening on other interfaces has to be
    // asked for.
    address = "127.0.0.1";
    // The last colon is the separator, since an IPv6 address has colons of its own: [::1]:1502
    // gives the address ::1 and port 1502, while 1502 alone has no colon and keeps the default
    // address.
    const auto colon = text.rfind(':');
    if (colon != std::string::npos) {
        address = text.substr(0, colon);
        portText = text.substr(colon + 1);
        if (address.size() >= 2 && address.front() == '[' && address.back() == ']') {
            address = address.substr(1, address.size() - 2);
        }
        // Refuses ":1502" and "[]:1502". An empty address is not taken to mean every interface.
        if (address.empty()) {
            return false;
        }
    }
    // Digits only and at most five of them, so std::stoi can neither throw nor accept a sign or a
    // space. 99999 passes here and is refused by the comparison with 65535; port 0 is allowed and
    // means any free one.
    if (portText.empty() || portText.size() > 5 ||
        portText.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    port = std::stoi(portText);
    return port <= 65535;
}

}  // namespace

// Definitions, parsing and follow-up checks have to run in this order: the options hold references
// to the local variables, which have their final values only after tools::Parse.
tools::TParsed<TModbusOptions> ParseCommandLine(int argc, const char* const* argv) {
    TModbusOptions options;
    // Receives the raw listen text. It is split after parsing, so a malformed one gets a message
    // that quotes it.
    std::string serve;

    CLI::App app{Description};
    app.footer(Footer);
    tools::AddVersionFlag(app, "kvtmodbus");
    // The returned pointer is kept so that later options can refer to this one in needs and
    // excludes.
    auto* config =
        app.add_option("--config", options.ConfigFile, "Configuration file of client mode")
            ->type_name("FILE");
    // As --check needs --config and --serve excludes it, checking is possible in client mode only.
    app.add_flag("--check", options.Check,
                 "Read the configuration file, report every fault, and exit (2 when there is "
                 "one) without touching the registry or a station")
        ->needs(config);
    tools::AddRegistryOption(app, options.Registry,
                             "Registry file to use instead of KVTSH_REGISTRY")
        ->type_name("FILE");
    // CLI11 applies an exclusion in both directions, so giving --config and --serve together is a
    // usage error whatever their order.
    auto* serveOption =
        app.add_option("--serve", serve,
                       "Server mode: listen for Modbus TCP clients on ADDRESS (default "
                       "127.0.0.1; 0.0.0.0 for every IPv4 address) and PORT (0: any free one)")
            ->type_name("[ADDRESS:]PORT")
            ->excludes(config);
    // Each use adds a pattern to the vector. Needing --serve makes the option an error in client
    // mode, where it would have no effect.
    app.add_option("--writable", options.Writable,
                   "Server mode: clients may write the variables matching GLOB (repeatable; "
                   "without it every write is refused)")
        ->type_name("GLOB")
        ->needs(serveOption);
    // capture_default_str copies the present value, 16, into the help text, so the default has to
    // be in TModbusOptions before this call. The range check applies to what the user types, not
    // to that default.
    app.add_option("--max-clients", options.MaxClients,
                   "Server mode: most clients served at once; when all are taken, the one idle "
                   "longest makes room for a newcomer")
        ->check(CLI::Range(1, 256))
        ->capture_default_str()
        ->needs(serveOption)
        ->type_name("N");
    // The upper limit of 86400 seconds is one day; 0 is refused, so the time-out cannot be
    // switched off.
    app.add_option("--idle-timeout", options.IdleTimeoutSeconds,
                   "Server mode: disconnect a client that sent no request for SECONDS")
        ->check(CLI::Range(1, 86400))
        ->capture_default_str()
        ->needs(serveOption)
        ->type_name("SECONDS");
    // Tied to neither mode, unlike the options above.
    app.add_flag("-v,--verbose", options.Verbose,
                 "Print one status line per second on standard output");

    // A value here means the program is to end, be it for help, the version or a usage error, and
    // the caller gets it unchanged.
    if (auto exit = tools::Parse(app, argc, argv)) {
        return *exit;
    }
    // Neither mode is a default that CLI11 could fill in: although the help calls client mode the
    // default, it still needs its file.
    if (serve.empty() && options.ConfigFile.empty()) {
        return tools::UsageError("kvtmodbus",
                                 "give --config FILE (client mode) or --serve PORT (server mode); "
                                 "--help tells more");
    }
    if (!serve.empty()) {
        // Set from the presence of the text, so Serve alone tells later code which mode runs.
        // ConfigFile is then empty because of the exclusion.
        options.Serve = true;
        if (!ParseListen(serve, options.ListenAddress, options.ListenPort)) {
            return tools::UsageError("kvtmodbus",
                                     "--serve wants [ADDRESS:]PORT, not \"" + serve + "\"");
        }
    }
    return options;
}

}  // namespace kvtmodbus
