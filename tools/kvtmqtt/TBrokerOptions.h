#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <string>

#include "TMqttClient.h"
#include "tools/common/TParseExit.h"

namespace kvtmqtt {

// The broker connection options every MQTT client of the plant takes, with the same names, help
// and checks in each. They come in two groups, so that each program keeps its own options
// between them in its help.
class TBrokerOptions {
  public:
    TBrokerOptions(CLI::App& app, TConnectionOptions& connection);

    // --host and --port. With hostNeeded, these and the login options mean nothing without --host.
    CLI::Option* AddAddress(const std::string& hostHelp, bool hostNeeded = false);
    // --username, --password-file, --tls-ca; with clientCertificate also --tls-cert and --tls-key.
    void AddLogin(bool clientCertificate);
    // After parsing: the password read from its file, port 8883 for TLS unless one was given.
    // Nothing when the options are good, else the usage fault of programName.
    std::optional<tools::TParseExit> Complete(const std::string& programName);

  private:
    CLI::Option* NeedsHost(CLI::Option* option) const;

    CLI::App& FApp;
    TConnectionOptions& FConnection;
    std::string FPasswordFile;
    CLI::Option* FHost = nullptr;
    CLI::Option* FPort = nullptr;
    bool FHostNeeded = false;
};

}  // namespace kvtmqtt
