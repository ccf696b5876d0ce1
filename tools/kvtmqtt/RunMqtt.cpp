#include "RunMqtt.h"

#include <csignal>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "TMirror.h"
#include "TMqttClient.h"
#include "TMqttLog.h"
#include "TPanelTopics.h"
#include "TPublisher.h"
#include "tools/common/CommandLine.h"
#include "tools/common/ExitCodes.h"
#include "tools/common/StopFlag.h"
#include "tools/common/TChangeSource.h"
#include "tools/common/TDriverRegistry.h"

namespace kvtmqtt {

namespace {

constexpr int ExitMqtt = 5;
constexpr int ExitPrefixBusy = 6;

void InstallSignalHandlers() {
    tools::InstallStopSignals();
    signal(SIGPIPE, SIG_IGN);  // a broker that goes away is an error return, not a signal
}

}  // namespace

int RunMqtt(const TMqttOptions& options, const std::string& programPath) {
    const bool mirroring = !options.Mirror.empty();
    tools::UseRegistry(options.Registry);
    InstallSignalHandlers();
    TMqttLog log("kvtmqtt", std::cerr);
    std::optional<tools::TDriverRegistry> registry;
    try {
        // The mirror keeps this registry in step: it is its driver, and there is only one.
        registry.emplace(programPath, mirroring);
    } catch (const tools::EDriverBusy&) {
        log.Line(
            "another driver already keeps this registry in step; a mirror needs a registry "
            "of its own (--registry)");
        return tools::ExitDriverBusy;
    } catch (const tools::ERegistryError& e) {
        log.Line(e.what());
        return tools::ExitRegistry;
    }
    int status = tools::ExitDone;
    try {
        TMqttClient client(options.Connection, log);
        std::mutex lock;
        std::unique_ptr<TPanelTopics> panelTopics;  // outlives the publisher that calls it
        std::unique_ptr<TMqttBridge> bridge;
        TPublisher* publisher = nullptr;
        {
            const std::lock_guard guard(lock);
            if (mirroring) {
                const std::chrono::milliseconds answerTime{1000};
                bridge = std::make_unique<TMirror>(
                    TMirrorOptions{.RemotePrefix = options.Mirror,
                                   .Qos = options.Qos,
                                   .AnswerTime = answerTime,
                                   .StaleAfter = std::chrono::milliseconds(options.StaleAfterMs),
                                   .Login = options.Connection.Username,
                                   .ReplyToken = options.MirrorReplyToken,
                                   .StallAfter = answerTime},
                    client, log);
                if (options.Connection.Username.empty()) {
                    log.Line("no --username: local writes go as plain " + options.Mirror +
                             "/NAME/set, unanswered; each is kept only when the value comes back");
                }
            } else {
                auto made = std::make_unique<TPublisher>(options.Publish, client, log);
                if (!options.PanelFile.empty()) {
                    panelTopics = std::make_unique<TPanelTopics>(
                        TPanelTopicOptions{options.PanelFile, options.Publish.Prefix,
                                           options.Publish.Writable, options.Qos},
                        client, log);
                    made->AttachPanel(panelTopics.get());
                    panelTopics->StartPasses();
                }
                publisher = made.get();
                bridge = std::move(made);
            }
        }
        tools::TChangeSource changes;
        log.Line(mirroring
                     ? "mirroring " + options.Mirror + " from " + options.Connection.Host + ":" +
                           std::to_string(options.Connection.Port)
                     : "publishing to " + options.Publish.Prefix + " on " +
                           options.Connection.Host + ":" + std::to_string(options.Connection.Port));
        client.Start(*bridge, lock);
        auto nextCheck = TClock::now();
        while (!tools::StopRequested) {
            const std::vector<int32_t> changed = changes.Wait(std::chrono::milliseconds(50));
            const auto now = TClock::now();
            if (now >= nextCheck) {
                nextCheck = now + std::chrono::milliseconds(250);
                if (tools::TDriverRegistry::Lost()) {
                    log.Line("the registry file was removed, replaced or cut short");
                    status = tools::ExitRegistry;
                    break;
                }
            }
            const std::lock_guard guard(lock);
            bridge->OnChanged(changed, now);
            if (publisher != nullptr && !publisher->HeldBy().empty()) {
                status = ExitPrefixBusy;
                break;
            }
        }
        client.Stop();
        log.Line("ended");
    } catch (const TMqttError& e) {
        log.Line(e.what());
        status = ExitMqtt;
    }
    return status;
}

}  // namespace kvtmqtt
