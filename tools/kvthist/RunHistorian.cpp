#include "RunHistorian.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>
#include <mutex>
#include <optional>
#include <vector>

#include "EngineeringValue.h"
#include "KVTSh.h"
#include "SettingsFile.h"
#include "THistoryService.h"
#include "TRecorder.h"
#include "TTruth.h"
#include "iod_u/AnalogFilter.h"
#include "platform/numbers/NumberText.h"
#include "tools/common/CommandLine.h"
#include "tools/common/ExitCodes.h"
#include "tools/common/HostName.h"
#include "tools/common/StopFlag.h"
#include "tools/common/TChangeSource.h"
#include "tools/common/TDriverRegistry.h"
#include "tools/common/TRepeatLog.h"
#include "tools/kvtmqtt/TAnalogTexts.h"
#include "tools/kvtmqtt/TMqttClient.h"
#include "tools/kvtmqtt/TMqttLog.h"
#include "tools/kvtmqtt/TPanelConfig.h"

namespace kvthist {

namespace {

using namespace std::chrono_literals;

// After an analog input changed, the panel's filter moves until a whole ring of passes has taken
// the new reading; the passes run only then, so a still plant costs no CPU. Counted in passes,
// not time, so passes made late on a busy machine still fill the ring.
constexpr int SettlePasses = iod_u::RingSize + 1;
constexpr int64_t RetainEveryMs = 3600 * 1000;
constexpr int64_t DayMs = 24 * 3600 * 1000LL;

TNow Now() {
    using namespace std::chrono;
    return {duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count(),
            duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count()};
}

// Where one recorded variable's value comes from.
struct TSource {
    int32_t FId = -1;
    int FChannel = -1;  // an analog channel shown by the panel: its text
};

// The analog channel number of AI_nn, or -1.
int AnalogChannel(const std::string& name) {
    if (name.size() < 4 || name.compare(0, 3, "AI_") != 0) {
        return -1;
    }
    int n = 0;
    for (size_t i = 3; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') {
            return -1;
        }
        n = n * 10 + (name[i] - '0');
    }
    return n < iod_u::AnalogChannelCount ? n : -1;
}

std::string ShownLocation(const std::string& location) {
    // A URL's password never goes into a log line.
    size_t scheme = location.find("://");
    size_t at = location.find('@');
    if (scheme == std::string::npos || at == std::string::npos) {
        return location;
    }
    size_t colon = location.find(':', scheme + 3);
    if (colon == std::string::npos || colon > at) {
        return location;
    }
    return location.substr(0, colon) + ":***" + location.substr(at);
}

}  // namespace

int RunHistorian(const THistOptions& options, const std::string& programPath) {
    tools::UseRegistry(options.Registry);
    tools::InstallStopSignals();
    tools::TEventLog log("kvthist", std::cerr);

    TSettingsResult read = ReadSettingsFile(options.SettingsFile, options.SettingsGiven);
    std::optional<tools::TDriverRegistry> registry;
    try {
        registry.emplace(programPath, false);
    } catch (const tools::ERegistryError& e) {
        for (const std::string& fault : read.FFaults) {
            std::cerr << fault << '\n';
        }
        log.Line(e.what());
        return read.FFaults.empty() ? tools::ExitRegistry : tools::ExitUsage;
    }
    for (const auto& [name, rule] : read.FSettings.FRules) {
        auto variable = tools::TDriverRegistry::Find(name);
        std::string at = options.SettingsFile + ":" + std::to_string(rule.FLine) + ": ";
        if (!variable) {
            read.FFaults.push_back(at + "unknown variable " + name);
        } else if (variable->Kind != KVTSH_KIND_ANALOG) {
            read.FFaults.push_back(at + name + " is not an analog variable");
        }
    }
    if (!read.FFaults.empty()) {
        std::sort(read.FFaults.begin(), read.FFaults.end(), [](const auto& a, const auto& b) {
            auto line = [](const std::string& f) {
                size_t colon = f.find(": ");
                size_t before = f.rfind(':', colon - 1);
                return before == std::string::npos ? 0 : std::atoi(f.c_str() + before + 1);
            };
            return line(a) < line(b);
        });
        for (const std::string& fault : read.FFaults) {
            std::cerr << fault << '\n';
        }
        return tools::ExitUsage;
    }
    const THistSettings& settings = read.FSettings;
    if (options.Check) {
        std::cout << options.SettingsFile << ": settings OK\n";
        return tools::ExitDone;
    }

    store::TStoreOptions storeOptions;
    storeOptions.FLocation = !options.Database.empty()     ? options.Database
                             : !settings.FDatabase.empty() ? settings.FDatabase
                                                           : DefaultDatabase;
    storeOptions.FPlant = !options.Plant.empty()     ? options.Plant
                          : !settings.FPlant.empty() ? settings.FPlant
                                                     : tools::HostName();
    storeOptions.FQueuePath = settings.FQueue;
    if (storeOptions.FQueuePath.empty() &&
        storeOptions.FLocation.find("://") != std::string::npos) {
        storeOptions.FQueuePath = DefaultQueue;
    }
    storeOptions.FQueueLimitBytes = settings.FQueueLimitMb * 1024 * 1024;
    storeOptions.FLog = [&log](std::string_view line) { log.Line(std::string(line)); };
    std::unique_ptr<store::TStore> store;
    try {
        store = store::OpenStore(storeOptions);
        store->ResumeRecording(Now().FWallMs, "historian not running");
    } catch (const store::EStoreError& e) {
        log.Line(e.what());
        return ExitStore;
    }
    log.Line("recording plant " + storeOptions.FPlant + " into " +
             ShownLocation(storeOptions.FLocation));

    // Queries are answered on the connection's thread, from a reader of their own.
    std::unique_ptr<store::TStore> reader;
    std::unique_ptr<kvtmqtt::TMqttClient> client;
    std::unique_ptr<THistoryService> service;
    std::mutex serviceLock;
    if (options.Mqtt) {
        try {
            store::TStoreOptions readerOptions = storeOptions;
            readerOptions.FReadOnly = true;
            reader = store::OpenStore(readerOptions);
            client = std::make_unique<kvtmqtt::TMqttClient>(options.Connection, log);
            service = std::make_unique<THistoryService>(options.Prefix, *reader, *client);
            client->Start(*service, serviceLock);
            log.Line("answering history queries on " + service->RequestPattern());
        } catch (const store::EStoreError& e) {
            log.Line(e.what());
            return ExitStore;
        } catch (const kvtmqtt::TMqttError& e) {
            log.Line(e.what());
            return ExitMqtt;
        }
    }

    const int32_t statusId = tools::TDriverRegistry::Id("KVTConnectStatus");
    const int32_t indikatorId = tools::TDriverRegistry::Id("KVTConnectIndikator");
    const int32_t firstAnalog = tools::TDriverRegistry::Id("AI_00");
    std::optional<kvtmqtt::TPanelConfig> panel;
    std::optional<kvtmqtt::TAnalogTexts> texts;
    int shownChannels = 0;
    if (!options.PanelFile.empty() && firstAnalog >= 0) {
        panel.emplace(options.PanelFile, log);
        panel->Check();
        const auto& base = panel->Base();
        shownChannels = base ? base->Plan.Analogs * iod_u::AnalogModuleChannelCount : 0;
        texts.emplace(firstAnalog);
        texts->Configure(shownChannels, panel->Calibration());
    }

    TRecorder recorder(*store, settings);
    std::vector<TSource> sources;
    std::vector<bool> analogIds;
    for (const tools::TVariable& variable : tools::TDriverRegistry::Variables()) {
        // The indicator's blinking is the truth rule's, and the lease is the library's record.
        if (variable.Name == "KVTConnectIndikator" || variable.Name == "KVTDriverLease") {
            continue;
        }
        TSource source{variable.Id, -1};
        int channel = AnalogChannel(variable.Name);
        if (texts && channel >= 0) {
            if (channel >= shownChannels) {
                continue;  // the panel shows no such channel
            }
            source.FChannel = channel;
        }
        bool analog = variable.Kind == KVTSH_KIND_ANALOG;
        recorder.Add(variable.Name, analog);
        sources.push_back(source);
        if (size_t(variable.Id) >= analogIds.size()) {
            analogIds.resize(size_t(variable.Id) + 1);
        }
        analogIds[size_t(variable.Id)] = analog;
    }

    tools::TRepeatLog repeats([&log](const std::string& line) { log.Line(line); });
    TTruth truth(settings.FStaleAfterMs);
    tools::TChangeSource changes;
    std::vector<double> values(sources.size());
    int settlePasses = SettlePasses;
    int64_t nextPassMs = 0;
    int64_t nextRetainMs = 0;
    int64_t nextPanelCheckMs = 0;
    int status = tools::ExitDone;
    const char separator = platform::UserDecimalSeparator();
    store::TRetention retention;
    retention.FRawMs = settings.FRawDays * DayMs;
    retention.FAggregateMs = settings.FAggregateDays * DayMs;

    while (!tools::StopRequested) {
        TNow now = Now();
        bool lost = tools::TDriverRegistry::Lost();
        TLinkReading reading{lost ? KVTSH_E_STALE : KVTShDriverState(),
                             tools::TDriverRegistry::Read(statusId),
                             tools::TDriverRegistry::Read(indikatorId)};
        std::optional<std::string> verdict = truth.Judge(reading, now.FMonoMs);
        kvtmqtt::TAnalogTexts::TTexts shown;
        if (texts) {
            if (settlePasses > 0 && now.FMonoMs >= nextPassMs) {
                texts->Pass();
                --settlePasses;
                nextPassMs = now.FMonoMs + 30;
            }
            shown = texts->Texts();
        }
        for (size_t i = 0; i < sources.size(); ++i) {
            const TSource& source = sources[i];
            values[i] = source.FChannel >= 0
                            ? EngineeringValue(shown[size_t(source.FChannel)], separator)
                            : double(tools::TDriverRegistry::Read(source.FId));
        }
        auto steady = tools::TRepeatLog::TClock::now();
        try {
            recorder.Observe(now, verdict, values);
        } catch (const store::EStoreError& e) {
            repeats.Report("store", std::string("cannot record: ") + e.what(), steady);
        }
        if (auto failed = recorder.Flush(now)) {
            repeats.Report("flush", "cannot write the store (kept for the next try): " + *failed,
                           steady);
        } else {
            repeats.Clear("flush");
        }
        repeats.Flush(steady);
        if (lost) {
            log.Line(
                "the registry file was removed or replaced; ending so the service starts "
                "again on the new one");
            status = tools::ExitRegistry;
            break;
        }
        if (now.FMonoMs >= nextRetainMs) {
            nextRetainMs = now.FMonoMs + RetainEveryMs;
            try {
                store->Retain(retention, now.FWallMs);
            } catch (const store::EStoreError& e) {
                repeats.Report("retain", std::string("cannot remove old data: ") + e.what(),
                               steady);
            }
        }
        if (panel && now.FMonoMs >= nextPanelCheckMs) {
            nextPanelCheckMs = now.FMonoMs + 1000;
            if (panel->Check().Calibration) {
                texts->Configure(shownChannels, panel->Calibration());
                settlePasses = SettlePasses;
            }
        }

        int64_t wakeMs = now.FMonoMs + 1000;
        for (auto deadline : {recorder.NextDeadlineMs(), truth.NextDeadlineMs()}) {
            if (deadline && *deadline > now.FMonoMs) {
                wakeMs = std::min(wakeMs, *deadline);
            } else if (deadline) {
                wakeMs = std::min(wakeMs, now.FMonoMs + 1);
            }
        }
        if (texts && settlePasses > 0) {
            wakeMs = std::min(wakeMs, std::max(nextPassMs, now.FMonoMs + 1));
        }
        auto changed = changes.Wait(std::chrono::milliseconds(wakeMs - now.FMonoMs));
        for (int32_t id : changed) {
            if (id >= 0 && size_t(id) < analogIds.size() && analogIds[size_t(id)]) {
                settlePasses = SettlePasses;
                break;
            }
        }
    }
    TNow end = Now();
    if (status == tools::ExitDone) {
        recorder.Observe(end, std::string("historian stopped"), values);
    }
    if (auto failed = recorder.Flush(end, true)) {
        log.Line("the last samples could not be written: " + *failed);
    }
    if (client) {
        client->Stop();
    }
    log.Line("stopped after " + std::to_string(recorder.Recorded()) + " samples");
    return status;
}

}  // namespace kvthist
