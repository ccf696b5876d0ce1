#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/common/TParseExit.h"

namespace kvt {

enum class TKvtCommand { List, Get, Set, Watch, Create, Remove, Info, History, Alarms };

// kvt history: what to ask the historian's store.
struct THistoryOptions {
    std::vector<std::string> Variables;
    std::string From;
    std::string To;
    uint32_t Points = 1000;
    std::string Database = "/var/lib/omnikvtlink/history.db";
    std::string Plant;  // empty: whatever plant a SQLite file holds
};

// kvt alarms: what to read from the plant's store.
struct TAlarmsOptions {
    bool Journal = false;  // the journal of a range; else the active alarms
    bool Csv = false;
    std::string From = "-24h";
    std::string To = "now";
    std::string Subject;  // one alarm or variable; empty: all
    uint32_t Limit = 100000;
    std::string Database = "/var/lib/omnikvtlink/history.db";
    std::string Plant;  // default the host name
};

// What kvt's command line asks for: one command and its arguments.
struct TKvtOptions {
    TKvtCommand Command = TKvtCommand::Info;
    std::string Registry;  // empty: KVTSH_REGISTRY
    std::string ListGlob;
    std::vector<std::string> Names;
    std::vector<std::string> Assignments;
    std::vector<std::string> WatchGlobs;
    int IntervalMs = 10;
    std::vector<std::string> Definitions;
    bool Force = false;
    THistoryOptions History;
    TAlarmsOptions Alarms;
};

// The options, or how the program ends (--help, --version, a usage error).
tools::TParsed<TKvtOptions> ParseCommandLine(int argc, const char* const* argv);

}  // namespace kvt
