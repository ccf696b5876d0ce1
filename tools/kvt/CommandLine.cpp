#include "CommandLine.h"

#include <CLI/CLI.hpp>

#include "tools/common/CommandLine.h"
#include "tools/common/HostName.h"
#include "tools/store/THistoryQuery.h"

namespace kvt {

namespace {

constexpr const char* HelpFooter =
    R"(The registry is the file named by $KVTSH_REGISTRY (default /run/kvtsh/registry, or
/dev/shm/kvtsh where /run/kvtsh does not exist), or by --registry. Variables are bytes
(0..255) or analog (signed 16-bit, -32768..32767). A user who may only read the file gets
reads; a registry file others could have planted or may write is refused.

Exit codes:
  0  done
  1  a variable unknown, a value out of range, or a name taken by another kind
  2  usage (bad command line, malformed NAME=VALUE, not a number)
  3  registry unusable (missing, damaged, not a registry, refused as unsafe, no
     access, read-only for this user on set or create, lost while watching)

Examples:
  kvt list 'DI_0*'           kvt get KVTConnectStatus AI_03
  kvt set DO_017=1 AI_00=-5  kvt set DO_000=0x01
  kvt watch 'DO_*' 'KVT*'    kvt create Press.Force:analog Press.Run
  kvt history AI_03 DI_000 --from -24h --to now --points 500 > last-day.csv
  kvt alarms                 kvt alarms --journal --from -8h --csv > shift.csv)";

}  // namespace

tools::TParsed<TKvtOptions> ParseCommandLine(int argc, const char* const* argv) {
    TKvtOptions options;
    CLI::App app{"kvt: look at and change the shared-variable registry."};
    app.footer(HelpFooter);
    app.require_subcommand(1);
    tools::AddVersionFlag(app, "kvt");

    tools::AddRegistryOption(app, options.Registry, "registry file (overrides $KVTSH_REGISTRY)");

    CLI::App* list = app.add_subcommand(
        "list", "print name, identifier, kind and value of every variable (matching GLOB)");
    list->add_option("GLOB", options.ListGlob, "shell pattern, e.g. 'AI_*'");

    CLI::App* get = app.add_subcommand("get", "print NAME=VALUE for each variable named");
    get->add_option("NAME", options.Names, "variable names")->required();

    CLI::App* set = app.add_subcommand(
        "set",
        "write variables; VALUE is decimal or 0x hex (an analog 0xFFFF is -1); all "
        "assignments are checked first, and nothing is written when one is wrong");
    set->add_option("NAME=VALUE", options.Assignments, "assignments")->required();

    CLI::App* watch = app.add_subcommand(
        "watch",
        "print the matching variables, then every change with a millisecond time "
        "stamp (HH:MM:SS.mmm NAME VALUE) as it happens, in order, even one undone at "
        "once, until SIGINT or SIGTERM");
    watch->add_option("GLOB", options.WatchGlobs, "shell patterns")->required();
    watch
        ->add_option("--interval", options.IntervalMs,
                     "for a registry made by an older version, which cannot tell changes: "
                     "sampling interval in ms (default 10)")
        ->check(CLI::Range(1, 60000));

    CLI::App* create = app.add_subcommand(
        "create",
        "create the registry with the standard layout unless it exists, then add "
        "each NAME[:byte|:analog] that is not there yet (names: 1 to 55 of "
        "A-Z a-z 0-9 _ . -)");
    create->add_option("NAME[:KIND]", options.Definitions, "variables to add");

    CLI::App* remove = app.add_subcommand(
        "remove",
        "delete the registry file; programs that have it open are told within about a "
        "second (the panel then shows the link down until a new registry appears)");
    remove->add_flag("--force", options.Force,
                     "also delete a file that is not a registry, and succeed when none exists");

    CLI::App* info =
        app.add_subcommand("info", "print the registry's path, size, capacity and layout");

    CLI::App* history = app.add_subcommand(
        "history",
        "print the historian's record of the variables from --from to --to as CSV: at most "
        "--points buckets each (time,variable,min,max,mean,last,count,gap,gap_end), and a row "
        "with count 0, the reason and the end where the plant was not live (1: the store refused "
        "the query, "
        "3: no store)");
    history->add_option("VAR", options.History.Variables, "variable names")->required();
    history
        ->add_option("--from", options.History.From,
                     "start: now, -15m, -8h, -30d, 2026-01-03T10:00:00Z (local without Z), @MS")
        ->required();
    history->add_option("--to", options.History.To, "end, as --from")->required();
    history->add_option("--points", options.History.Points, "most buckets per variable (1000)")
        ->check(CLI::Range(1u, store::MaxQueryPoints));
    history
        ->add_option("--database", options.History.Database,
                     "the historian's SQLite file or postgresql:// URL "
                     "(default /var/lib/omnikvtlink/history.db)")
        ->option_text("LOCATION");
    history->add_option("--plant", options.History.Plant,
                        "plant id (needed for a database many plants share)");
    CLI::App* alarms = app.add_subcommand(
        "alarms",
        "print the alarms that are not normal, as the alarm journal in the plant's store last "
        "tells them, or (--journal) the journal of a range: every alarm change, action and "
        "output write with its time and login");
    alarms->add_flag("--journal", options.Alarms.Journal, "print the journal of --from .. --to");
    alarms->add_flag("--csv", options.Alarms.Csv, "as CSV (RFC 4180, times in UTC)");
    alarms
        ->add_option("--from", options.Alarms.From,
                     "start: now, -15m, -8h, -30d, 2027-01-03T10:00:00Z or @MS (default -24h)")
        ->option_text("TIME");
    alarms->add_option("--to", options.Alarms.To, "end, as --from (default now)")
        ->option_text("TIME");
    alarms->add_option("--subject", options.Alarms.Subject, "only this alarm or variable")
        ->option_text("ID");
    alarms->add_option("--limit", options.Alarms.Limit, "most entries (default 100000)")
        ->check(CLI::Range(1, 10000000))
        ->option_text("N");
    alarms
        ->add_option("--database", options.Alarms.Database,
                     "the plant's store: SQLite file or postgresql:// URL "
                     "(default /var/lib/omnikvtlink/history.db)")
        ->option_text("LOCATION");
    alarms->add_option("--plant", options.Alarms.Plant, "plant id (default the host name)")
        ->option_text("ID");

    if (auto exit = tools::Parse(app, argc, argv)) {
        return *exit;
    }
    const std::pair<CLI::App*, TKvtCommand> commands[] = {
        {list, TKvtCommand::List},     {get, TKvtCommand::Get},
        {set, TKvtCommand::Set},       {watch, TKvtCommand::Watch},
        {create, TKvtCommand::Create}, {remove, TKvtCommand::Remove},
        {info, TKvtCommand::Info},     {history, TKvtCommand::History},
        {alarms, TKvtCommand::Alarms}};
    for (const auto& [subcommand, command] : commands) {
        if (subcommand->parsed()) {
            options.Command = command;
        }
    }
    if (options.Alarms.Plant.empty()) {
        options.Alarms.Plant = tools::HostName();
    }
    return options;
}

}  // namespace kvt
