#include "TBrokerOptions.h"

#include "TPasswordFile.h"
#include "tools/common/CommandLine.h"

namespace kvtmqtt {

TBrokerOptions::TBrokerOptions(CLI::App& app, TConnectionOptions& connection)
    : FApp(app), FConnection(connection) {}

CLI::Option* TBrokerOptions::NeedsHost(CLI::Option* option) const {
    return FHostNeeded ? option->needs(FHost) : option;
}

CLI::Option* TBrokerOptions::AddAddress(const std::string& hostHelp, bool hostNeeded) {
    FHostNeeded = hostNeeded;
    FHost = FApp.add_option("--host", FConnection.Host, hostHelp)->option_text("HOST");
    FPort = NeedsHost(FApp.add_option("--port", FConnection.Port,
                                      "Broker port (default 1883, 8883 with --tls-ca)")
                          ->check(CLI::Range(1, 65535))
                          ->option_text("PORT"));
    return FHost;
}

void TBrokerOptions::AddLogin(bool clientCertificate) {
    NeedsHost(FApp.add_option("--username", FConnection.Username, "User name at the broker")
                  ->option_text("NAME"));
    NeedsHost(
        FApp.add_option("--password-file", FPasswordFile,
                        "File whose first line is the password (never give it on the command line)")
            ->option_text("FILE"));
    auto* tlsCa = NeedsHost(FApp.add_option("--tls-ca", FConnection.TlsCa,
                                            "CA certificate file: connect with TLS and check the "
                                            "broker")
                                ->check(CLI::ExistingFile)
                                ->option_text("FILE"));
    if (!clientCertificate) {
        return;
    }
    auto* tlsCert = FApp.add_option("--tls-cert", FConnection.TlsCert,
                                    "Client certificate file (needs --tls-ca and --tls-key)")
                        ->check(CLI::ExistingFile)
                        ->needs(tlsCa)
                        ->option_text("FILE");
    auto* tlsKey =
        FApp.add_option("--tls-key", FConnection.TlsKey, "Client key file (needs --tls-cert)")
            ->check(CLI::ExistingFile)
            ->needs(tlsCert)
            ->option_text("FILE");
    tlsCert->needs(tlsKey);
}

std::optional<tools::TParseExit> TBrokerOptions::Complete(const std::string& programName) {
    if (!FPasswordFile.empty()) {
        std::string why;
        const auto password = ReadPasswordFile(FPasswordFile, &why);
        if (!password) {
            return tools::UsageError(programName,
                                     "cannot use a password from " + FPasswordFile + ": " + why);
        }
        FConnection.Password = *password;
    }
    if (FPort->count() == 0 && !FConnection.TlsCa.empty()) {
        FConnection.Port = 8883;
    }
    return std::nullopt;
}

}  // namespace kvtmqtt
