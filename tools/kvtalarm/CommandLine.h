#pragma once

#include <string>

#include "TMqttClient.h"
#include "tools/common/TParseExit.h"

namespace kvtalarm {

// The plant's one store, which the historian writes too.
inline constexpr const char* DefaultDatabase = "/var/lib/omnikvtlink/history.db";
inline constexpr int ExitMqtt = 5;
inline constexpr int ExitStore = 6;

struct TAlarmOptions {
    std::string Registry;  // empty: KVTSH_REGISTRY
    std::string RulesFile;
    std::string PanelFile;  // the panel's program INI: analog values as the panel shows them
    std::string Database = DefaultDatabase;
    std::string Plant;   // default the host name
    std::string Prefix;  // default omnikvtlink/ + the host name, as kvtmqtt's
    int Qos = 1;
    int JournalDays = 0;  // 0 keeps the journal for ever
    bool Check = false;
    kvtmqtt::TConnectionOptions Connection;
};

tools::TParsed<TAlarmOptions> ParseCommandLine(int argc, const char* const* argv);

}  // namespace kvtalarm
