#pragma once

#include <string>

#include "TMqttClient.h"
#include "TPublisher.h"
#include "tools/common/TParseExit.h"

namespace kvtmqtt {

// What kvtmqtt's command line asks for: publishing this registry, or mirroring another
// machine's (Mirror, its remote prefix).
struct TMqttOptions {
    TConnectionOptions Connection;
    TPublishOptions Publish;
    std::string Registry;  // empty: KVTSH_REGISTRY
    std::string Mirror;
    std::string PanelFile;  // the panel's program INI, for the rack's description and texts
    int Qos = 1;
    int StaleAfterMs = 3000;       // --mirror: the remote indicator must change within this
    std::string MirrorReplyToken;  // --mirror: its level below REMOTE_PREFIX/$user/LOGIN/$reply
};

// The options, or how the program ends (--help, --version, a usage error). Reads the password
// and tuning files it names.
tools::TParsed<TMqttOptions> ParseCommandLine(int argc, const char* const* argv);

}  // namespace kvtmqtt
