#include "RunOpcua.h"

#include <unistd.h>

#include <chrono>
#include <iostream>
#include <string>
#include <thread>

#include "KVTSh.h"
#include "TCertificateStore.h"
#include "TOpcuaServer.h"
#include "TPanelConfig.h"
#include "TRegistryFeed.h"
#include "tools/common/CommandLine.h"
#include "tools/common/ERegistryError.h"
#include "tools/common/ExitCodes.h"
#include "tools/common/NameMatch.h"
#include "tools/common/StopFlag.h"
#include "tools/common/TDriverRegistry.h"

namespace kvtopcua {

int HashPassword() {
    std::string password;
    std::getline(std::cin, password);
    if (password.empty()) {
        std::cerr << "kvtopcua: no password on standard input\n";
        return tools::ExitUsage;
    }
    const std::string hash = TUsersFile::Hash(password);
    if (hash.empty()) {
        std::cerr << "kvtopcua: the system's crypt cannot make a SHA-512 hash\n";
        return tools::ExitUsage;
    }
    std::cout << hash << '\n';
    return tools::ExitDone;
}

int RunOpcua(const TOpcuaOptions& options, const char* programPath) {
    tools::TEventLog log("kvtopcua", std::cerr);
    tools::UseRegistry(options.Registry);
    tools::InstallStopSignals();

    std::optional<TUsersFile> users;
    if (!options.UsersFile.empty()) {
        std::string error;
        users = TUsersFile::Load(options.UsersFile, error);
        if (!users) {
            log.Line(error);
            return tools::ExitUsage;
        }
    }
    const bool anonymous = SwitchedOn(options.Anonymous, options.Listen);
    if (!users && !anonymous) {
        log.Line("neither anonymous access nor a users file (--users): nobody could log in");
        return tools::ExitUsage;
    }

    kvtmqtt::TPanelConfig panel(options.PanelIni, log);
    panel.Check();
    if (!panel.Base()) {
        log.Line("no rack to serve: the panel's base file named by " + options.PanelIni +
                 " cannot be read");
        return tools::ExitUsage;
    }

    try {
        const tools::TDriverRegistry registry(programPath, false);
        std::vector<TNodePlan> nodes = PlantNodes(*panel.Base(), panel.LinkTitle(), options.Prefix);
        auto cache = std::make_unique<TValueCache>(nodes.size());
        std::vector<TNodePlan> served = nodes;
        TRegistryFeed feed(nodes, *cache, panel.Calibration(), options.StaleAfter, log);

        TCertificateStore certificates(options.StateDir);
        char host[256] = {};
        gethostname(host, sizeof host - 1);
        std::string error;
        if (!certificates.Prepare(TOpcuaServer::ApplicationUri(), host, error)) {
            log.Line(error);
            return tools::ExitUsage;
        }
        TWriteTarget target{[&feed](size_t index) { return feed.IdOf(index); },
                            [&panel, &options](const std::string& name) {
                                return panel.Switches().WritesAllowed() &&
                                       tools::MatchesAny(options.Writable, name);
                            },
                            tools::TDriverRegistry::Write, KVTShDriverState};
        TOpcuaServer server(options, std::move(nodes), *cache, std::move(target), std::move(users),
                            log);
        if (!server.Start(certificates, error)) {
            log.Line(error);
            return tools::ExitUsage;
        }
        log.Line("serving " + options.Prefix + " on " + server.EndpointUrl() +
                 (anonymous ? " (anonymous viewers allowed)" : "") +
                 (SwitchedOn(options.SecurityNone, options.Listen)
                      ? " with SecurityPolicy None and Basic256Sha256"
                      : " with Basic256Sha256 only"));
        feed.Start([&server] { server.ReportChanges(); });
        auto nextCheck = std::chrono::steady_clock::now() + std::chrono::seconds{1};
        while (!tools::StopRequested.load() && !feed.Lost()) {
            // The event loop waits in whole milliseconds: with a timer due in less than one it
            // would poll without sleeping until then. One millisecond of sleep is cheaper, and
            // late by no more than that.
            if (server.Iterate() == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds{1});
            }
            const auto now = std::chrono::steady_clock::now();
            if (now >= nextCheck) {
                nextCheck = now + std::chrono::seconds{1};
                if (panel.Check().Rack) {
                    std::vector<TNodePlan> next =
                        PlantNodes(*panel.Base(), panel.LinkTitle(), options.Prefix);
                    if (next == served) {
                        log.Line(
                            "the panel's files changed, the rack did not (a base file that "
                            "cannot be read keeps the last good one): the address space stays");
                    } else {
                        // The feed stops while the nodes and their cache are swapped, so no
                        // change is reported into a half-built address space.
                        feed.Stop();
                        auto nextCache = std::make_unique<TValueCache>(next.size());
                        std::string why;
                        const bool replaced = server.Replace(next, *nextCache, why);
                        feed.Rebind(next, *nextCache, panel.Calibration());
                        cache = std::move(nextCache);
                        served = std::move(next);
                        log.Line(replaced ? "the rack changed: the address space now has " +
                                                std::to_string(served.size()) + " nodes"
                                          : "the rack changed, but " + why);
                        feed.Start([&server] { server.ReportChanges(); });
                    }
                }
            }
        }
        feed.Stop();
        server.Shutdown();
        if (feed.Lost()) {
            log.Line("ending: the registry was lost");
            return tools::ExitRegistry;
        }
        log.Line("ended by a signal");
        return tools::ExitDone;
    } catch (const tools::ERegistryError& e) {
        log.Line(e.what());
        return tools::ExitRegistry;
    }
}

}  // namespace kvtopcua
