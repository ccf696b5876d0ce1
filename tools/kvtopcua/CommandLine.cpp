#include "CommandLine.h"

#include <CLI/CLI.hpp>
#include <map>

#include "tools/common/CommandLine.h"
#include "tools/common/HostName.h"

namespace kvtopcua {

namespace {

constexpr const char* HelpFooter =
    R"(Address space (namespace urn:omnikvtlink:kvtopcua, index 2; string node ids):
  ns=2;s=plant                 the plant, displayed as --prefix
  ns=2;s=plant/columnN         one folder per rack column with a module or the link
  ns=2;s=DI_000, s=DO_000      binary channels (Boolean), display name = signal name
  ns=2;s=AI_00                 analog channel as the panel shows it (Double)
  ns=2;s=AI_00/raw             its converter counts (Int16)
  ns=2;s=KVTConnectStatus, s=KVTConnectIndikator, s=plant/driver   the link and the driver
  ns=2;s=KVTGetOutputRelay, s=KVTSetOutputRelay                    the relay and its request
Quality: while the plant is not live (driver gone, KVTConnectStatus 0, indicator standing
still for --stale-after) every value reads BadNoCommunication with its last value and time.
Writes: only DO_* and KVTSetOutputRelay, only when --writable names them and the panel's tuning
file switches writes on, only by users of the operator role; a write the registry refuses is
answered Bad.
Security: on a loopback address anonymous (viewer) access and SecurityPolicy None are on unless
switched off; on any other address they are off unless switched on. Basic256Sha256 Sign and
SignAndEncrypt always. The state directory holds pki/own (the server's certificate, made on
first start), pki/trusted (client certificates to trust), pki/rejected (refused ones).
Users file: one NAME:HASH:ROLE line each, HASH from kvtopcua --hash-password (crypt SHA-512),
ROLE viewer or operator.

Exit codes:
  0  ended by a signal
  2  usage (bad option, panel files, users file, certificate, port in use)
  3  registry unusable or lost (removed, replaced, cut short while in use)

Examples:
  kvtopcua --panel /etc/omnikvtlink/omniKVTlink.INI --writable 'DO_*'
  kvtopcua --panel panel.INI --listen 0.0.0.0 --users /etc/omnikvtlink/opcua-users
  echo -n 'secret' | kvtopcua --hash-password)";

}  // namespace

tools::TParsed<TOpcuaOptions> ParseCommandLine(int argc, const char* const* argv) {
    TOpcuaOptions options;
    options.Prefix = "omnikvtlink/" + tools::HostName();
    options.StateDir = "/var/lib/omnikvtlink/opcua";
    int staleMs = static_cast<int>(options.StaleAfter.count());

    CLI::App app{
        "kvtopcua - the shared-variable registry as an OPC UA server: the panel's rack\n"
        "as browsable, named variables with the plant's quality."};
    tools::AddDriverBasics(app, "kvtopcua", HelpFooter, options.Registry);
    auto* panel = app.add_option("--panel", options.PanelIni,
                                 "The panel's program INI: the rack, names and write switches")
                      ->option_text("FILE");
    app.add_option("--prefix", options.Prefix, "The plant's name (default omnikvtlink/HOST)")
        ->option_text("NAME");
    app.add_option("--listen", options.Listen, "Address to listen on (default 127.0.0.1)")
        ->option_text("ADDRESS");
    app.add_option("--port", options.Port, "TCP port (default 4840)")
        ->option_text("PORT")
        ->check(CLI::Range(1, 65535));
    app.add_option("--writable", options.Writable,
                   "Variables a client may write (glob; repeatable), e.g. 'DO_*'")
        ->option_text("GLOB");
    app.add_option("--users", options.UsersFile, "Users file (NAME:HASH:ROLE lines)")
        ->option_text("FILE");
    app.add_option("--state-dir", options.StateDir,
                   "Certificates and trust folders (default /var/lib/omnikvtlink/opcua)")
        ->option_text("DIR");
    const std::map<std::string, TSwitch> switches{
        {"auto", TSwitch::Auto}, {"on", TSwitch::On}, {"off", TSwitch::Off}};
    app.add_option("--anonymous", options.Anonymous,
                   "Anonymous viewers: auto (on loopback only), on, off")
        ->option_text("auto|on|off")
        ->transform(CLI::CheckedTransformer(switches));
    app.add_option("--security-none", options.SecurityNone,
                   "The unencrypted endpoint: auto (on loopback only), on, off")
        ->option_text("auto|on|off")
        ->transform(CLI::CheckedTransformer(switches));
    app.add_option("--max-sessions", options.MaxSessions, "Sessions at most (default 50)")
        ->option_text("N")
        ->check(CLI::Range(1, 1000));
    app.add_option("--max-monitored-items", options.MaxMonitoredItems,
                   "Monitored items at most, over all sessions (default 20000)")
        ->option_text("N")
        ->check(CLI::Range(1, 1000000));
    app.add_option("--stale-after", staleMs,
                   "Indicator standing still this long (ms) means not live (default 3000)")
        ->option_text("MS")
        ->check(CLI::Range(100, 600000));
    app.add_flag("-v,--verbose", options.Verbose, "Log open62541's informational lines too");
    auto* hash = app.add_flag("--hash-password", options.HashPassword,
                              "Read a password on standard input, print its hash and end");
    panel->excludes(hash);
    if (auto exit = tools::Parse(app, argc, argv)) {
        return *exit;
    }
    if (!options.HashPassword && options.PanelIni.empty()) {
        return tools::UsageError("kvtopcua", "--panel FILE is required (the rack to serve)");
    }
    options.StaleAfter = std::chrono::milliseconds{staleMs};
    return options;
}

}  // namespace kvtopcua
