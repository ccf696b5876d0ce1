#include "CommandLine.h"

#include "TAlarmService.h"
#include "TBrokerOptions.h"
#include "TMqttLog.h"
#include "TPayload.h"
#include "tools/common/CommandLine.h"
#include "tools/common/HostName.h"

namespace kvtalarm {

namespace {

constexpr const char* HelpFooter = R"(
Judges the alarm rules of FILE against the registry as it changes, keeps each alarm's state
retained on PREFIX/$alarm/ID and a summary on PREFIX/$alarms, carries out acknowledge, shelve,
unshelve and note commands from PREFIX/$user/LOGIN/$alarm/CMD, and journals every change, every
action and every output write that the bridge reports on PREFIX/$writes in the store, with
the login the broker let through. See docs/ALARMS.md.

Exit codes:
  0  stopped by SIGTERM, SIGINT or SIGHUP; --check: the rules are good
  2  bad command line or rules (each fault as FILE:LINE: reason)
  3  the registry cannot be opened, or its file was replaced
  5  the broker refused the connection settings
  6  the store cannot be opened (damaged, foreign or another plant's file: left untouched)

Examples:
  kvtalarm --rules /etc/omnikvtlink/alarms.ini --panel /etc/omnikvtlink/omniKVTlink.INI
  kvtalarm --rules alarms.ini --check
  kvtalarm --rules alarms.ini --username alarm --password-file /etc/omnikvtlink/alarm.pw)";

}  // namespace

tools::TParsed<TAlarmOptions> ParseCommandLine(int argc, const char* const* argv) {
    TAlarmOptions options;
    options.Plant = tools::HostName();
    options.Prefix = "omnikvtlink/" + options.Plant;

    CLI::App app{"kvtalarm - alarms of the plant and the journal of who did what."};
    tools::AddDriverBasics(app, "kvtalarm", HelpFooter, options.Registry);
    app.add_option("--rules", options.RulesFile, "The alarm rules (INI)")
        ->required()
        ->option_text("FILE");
    app.add_option("--panel", options.PanelFile,
                   "Judge analog channels on the values the panel whose program INI is FILE "
                   "shows (without it: converter counts)")
        ->check(CLI::ExistingFile)
        ->option_text("FILE");
    app.add_option("--database", options.Database,
                   std::string("The plant's store: SQLite file or postgresql:// URL (default ") +
                       DefaultDatabase + ")")
        ->option_text("LOCATION");
    app.add_option("--plant", options.Plant, "Plant id in the store (default the host name)")
        ->option_text("ID");
    app.add_option("--journal-days", options.JournalDays,
                   "Keep journal entries for DAYS (default 0: for ever)")
        ->check(CLI::Range(0, 36500))
        ->option_text("DAYS");
    app.add_flag("--check", options.Check, "Check the rules against the registry and end");
    kvtmqtt::TBrokerOptions broker(app, options.Connection);
    broker.AddAddress("Broker host name or address (default localhost)");
    app.add_option("--prefix", options.Prefix,
                   "Topic prefix of the plant (default omnikvtlink/ + the host name)")
        ->option_text("PREFIX");
    app.add_option("--qos", options.Qos, "QoS of the alarm states (0, 1 or 2; default 1)")
        ->check(CLI::Range(0, 2))
        ->option_text("N");
    broker.AddLogin(true);

    if (auto exit = tools::Parse(app, argc, argv)) {
        return *exit;
    }
    if (!kvtmqtt::ValidPrefix(options.Prefix)) {
        return tools::UsageError("kvtalarm", "\"" + kvtmqtt::Printable(options.Prefix) +
                                                 "\" is no topic prefix (levels without '+', "
                                                 "'#' or empty ones)");
    }
    if (auto exit = broker.Complete("kvtalarm")) {
        return *exit;
    }
    // Banners must not show a stopped alarm manager's last word as the plant's state.
    options.Connection.Will = kvtmqtt::TWill{options.Prefix + "/$alarms", OfflineSummary};
    return options;
}

}  // namespace kvtalarm
