// kvtmodbus's command line: argument lists against the options they give, or the exit code and
// message they end with.
#include "CommandLine.h"

#include <gtest/gtest.h>

#include <sstream>

#include "tests/support/CommandLineCases.h"

namespace kvtmodbus {
namespace {

// Flattens the options into one line so that a case can compare them as a single string. The
// labels, their order and the spaces must match the expected texts below character for character,
// and flags print as 0 or 1.
std::string Describe(const TModbusOptions& o) {
    std::ostringstream text;
    text << "config=" << o.ConfigFile << " check=" << o.Check << " serve=" << o.Serve
         << " listen=" << o.ListenAddress << ":" << o.ListenPort << " writable=";
    // Each glob is followed by a comma, the last one too: two globs read "DO_*,KVTSetOutputRelay,"
    // and an empty list leaves nothing after the equals sign.
    for (const std::string& glob : o.Writable) {
        text << glob << ",";
    }
    text << " clients=" << o.MaxClients << " verbose=" << o.Verbose << " registry=" << o.Registry;
    return text.str();
}

TEST(KvtmodbusCommandLine, GivesOptionsOrAnExitCodeAndMessage) {
    CheckCommandLine<TModbusOptions>(
        "kvtmodbus", ParseCommandLine, Describe,
        {
            {{"--config", "m.ini"},
             -1,
             "config=m.ini check=0 serve=0 listen=:0 writable= clients=16 verbose=0 registry="},
            {{"--config", "m.ini", "--check", "-v", "--registry", "/r"},
             -1,
             "config=m.ini check=1 serve=0 listen=:0 writable= clients=16 verbose=1 registry=/r"},
            {{"--serve", "1502"},
             -1,
             "config= check=0 serve=1 listen=127.0.0.1:1502 writable= clients=16 verbose=0 "
             "registry="},
            {{"--serve", "[::1]:502", "--writable", "DO_*", "--writable", "KVTSetOutputRelay",
              "--max-clients", "4"},
             -1,
             "config= check=0 serve=1 listen=::1:502 writable=DO_*,KVTSetOutputRelay, clients=4 "
             "verbose=0 registry="},
            {{"--serve", "0.0.0.0:0"},
             -1,
             "config= check=0 serve=1 listen=0.0.0.0:0 writable= clients=16 verbose=0 registry="},
            {{},
             2,
             "kvtmodbus: give --config FILE (client mode) or --serve PORT (server mode); --help "
             "tells more\n"},
            {{"--serve", "70000"}, 2, "kvtmodbus: --serve wants [ADDRESS:]PORT, not \"70000\"\n"},
            {{"--serve", ":502"}, 2, "not \":502\""},
            {{"--serve", "host:"}, 2, "not \"host:\""},
            {{"--serve", "-1"}, 2, "-1"},
            {{"--check"}, 2, "--config"},
            {{"--serve", "1", "--config", "m.ini"}, 2, "--config"},
            {{"--writable", "DO_*"}, 2, "--serve"},
            {{"--serve", "1", "--max-clients", "0"}, 2, "--max-clients"},
            {{"--help"}, 0, "Exit codes:\n  0  ended by SIGTERM, SIGINT or SIGHUP"},
            {{"--version"}, 0, std::string("kvtmodbus ") + OMNI_PROJECT_VERSION + "\n"},
        });
}

}  // namespace
}  // namespace kvtmodbus
