#include "CommandLine.h"

#include "tools/common/CommandLine.h"
#include "tools/common/HostName.h"
#include "tools/kvtmqtt/TBrokerOptions.h"

namespace kvthist {

namespace {

constexpr const char* HelpFooter = R"(
Records the plant from the registry: every binary, output, relay and link variable when it
changes, every analog channel as the panel shows it (with --panel) by deadband and longest
interval. While the plant is not live (driver gone, link down, indicator standing still) it
records a gap with its reason instead. Settings: see docs/HISTORY.md.

Exit codes:
  0  stopped by SIGTERM, SIGINT or SIGHUP (the time until the next start is a gap)
  2  bad command line or settings (each fault as FILE:LINE: reason)
  3  the registry cannot be opened, or its file was replaced (start again on the new one)
  5  the store cannot be opened (damaged, foreign or another plant's file: left untouched)
  6  the MQTT connection cannot be set up (the broker being away is no error: it retries)

Examples:
  kvthist --panel /etc/omnikvtlink/omniKVTlink.INI
  kvthist --database /tmp/plant.db --settings kvthist.ini --check
  kvthist --database postgresql://historian@db.example/plants --plant line1
  kvthist --panel /etc/omnikvtlink/omniKVTlink.INI --host localhost --username historian \
          --password-file /etc/omnikvtlink/kvthist.password)";

}  // namespace

tools::TParsed<THistOptions> ParseCommandLine(int argc, const char* const* argv) {
    THistOptions options;
    CLI::App app{"kvthist - the historian: records the plant from the registry into a store."};
    tools::AddDriverBasics(app, "kvthist", HelpFooter, options.Registry);
    auto* settings = app.add_option("--settings", options.SettingsFile,
                                    std::string("Settings file (default ") + DefaultSettingsFile +
                                        ", defaults when missing)")
                         ->option_text("FILE");
    app.add_option("--database", options.Database,
                   std::string("SQLite file or postgresql:// URL (default the settings' "
                               "Database=, else ") +
                       DefaultDatabase + ")")
        ->option_text("LOCATION");
    app.add_option("--plant", options.Plant,
                   "Plant id (default the settings' Plant=, else the "
                   "host name)")
        ->option_text("ID");
    app.add_option("--panel", options.PanelFile,
                   "Record analog channels as the panel whose program INI is FILE shows them "
                   "(without it: converter counts)")
        ->check(CLI::ExistingFile)
        ->option_text("FILE");
    app.add_flag("--check", options.Check, "Check the settings against the registry and end");
    options.Prefix = "omnikvtlink/" + tools::HostName();
    kvtmqtt::TBrokerOptions broker(app, options.Connection);
    auto* host =
        broker.AddAddress("Answer history queries (MQTT 5) through the broker at HOST", true);
    app.add_option("--prefix", options.Prefix,
                   "Topic prefix of the plant, as kvtmqtt's (default omnikvtlink/ + the host "
                   "name); queries come on PREFIX/$user/LOGIN/$history/query")
        ->needs(host)
        ->option_text("PREFIX");
    broker.AddLogin(false);
    if (auto exit = tools::Parse(app, argc, argv)) {
        return *exit;
    }
    options.SettingsGiven = settings->count() > 0;
    options.Mqtt = host->count() > 0;
    if (auto exit = broker.Complete("kvthist")) {
        return *exit;
    }
    return options;
}

}  // namespace kvthist
