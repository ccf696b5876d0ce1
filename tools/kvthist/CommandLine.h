#pragma once

#include <string>

#include "tools/common/TParseExit.h"
#include "tools/kvtmqtt/TMqttClient.h"

namespace kvthist {

inline constexpr const char* DefaultSettingsFile = "/etc/omnikvtlink/kvthist.ini";
inline constexpr const char* DefaultDatabase = "/var/lib/omnikvtlink/history.db";
// What a PostgreSQL store keeps while the server is away.
inline constexpr const char* DefaultQueue = "/var/lib/omnikvtlink/history.queue";
inline constexpr int ExitStore = 5;
inline constexpr int ExitMqtt = 6;

struct THistOptions {
    std::string Registry;  // empty: KVTSH_REGISTRY
    std::string SettingsFile = DefaultSettingsFile;
    bool SettingsGiven = false;  // a named file must exist; the default one may be missing
    std::string Database;        // overrides the settings file's
    std::string Plant;           // overrides the settings file's
    std::string PanelFile;       // the panel's program INI: analog channels as it shows them
    bool Check = false;          // read the settings, report, and end
    // The history query over MQTT, when a broker is named.
    bool Mqtt = false;
    kvtmqtt::TConnectionOptions Connection;
    std::string Prefix;
};

tools::TParsed<THistOptions> ParseCommandLine(int argc, const char* const* argv);

}  // namespace kvthist
