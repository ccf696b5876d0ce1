#include "RunAlarm.h"

#include <csignal>
#include <iostream>
#include <mutex>
#include <optional>

#include "Global/ConfigPath.h"
#include "Global/ini/TIniFile.h"
#include "TAlarmJournal.h"
#include "TAlarmService.h"
#include "TMqttClient.h"
#include "TMqttLog.h"
#include "TPanelConfig.h"
#include "TRegistryPlant.h"
#include "tools/common/CommandLine.h"
#include "tools/common/ExitCodes.h"
#include "tools/common/StopFlag.h"
#include "tools/common/TChangeSource.h"
#include "tools/common/TDriverRegistry.h"
#include "tools/store/TStore.h"

namespace kvtalarm {

namespace {

// What wakes the loop when no reading does: the driver's lease and the rules file.
constexpr TMs LookEvery = 250;
constexpr int64_t RetainEvery = 3600 * 1000;

int64_t WallMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The calibration as the panel reads it: the program INI names the settings file.
TEngineeringScale Scale(const std::string& panelFile, kvtmqtt::TMqttLog& log) {
    const int32_t firstId = tools::TDriverRegistry::Id("AI_00");
    if (panelFile.empty()) {
        return TEngineeringScale(firstId, iod_u::TCalibration{});
    }
    const Global::TLogLine line = [&log](std::string_view text) {
        log.Line("panel: " + std::string(text));
    };
    const std::string settings =
        Global::ReadConfigPath(Global::TIniFile(panelFile), "SettingsFilePath", line);
    return TEngineeringScale(firstId, iod_u::ReadCalibrationFile(Global::TIniFile(settings), line));
}

TRulesResult ReadRules(const std::string& fileName) {
    return ReadRulesFile(
        fileName, [](const std::string& name) { return tools::TDriverRegistry::Kind(name); });
}

}  // namespace

int RunAlarm(const TAlarmOptions& options, const std::string& programPath) {
    tools::UseRegistry(options.Registry);
    tools::InstallStopSignals();
    signal(SIGPIPE, SIG_IGN);
    tools::TEventLog log("kvtalarm", std::cerr);
    std::optional<tools::TDriverRegistry> registry;
    try {
        registry.emplace(programPath, false);  // a reader: it holds no lease, writes nothing
    } catch (const tools::ERegistryError& e) {
        log.Line(e.what());
        return tools::ExitRegistry;
    }
    kvtmqtt::TFileStamp rulesStamp = kvtmqtt::TFileStamp::Of(options.RulesFile);
    const TRulesResult rules = ReadRules(options.RulesFile);
    if (!rules.Ok()) {
        for (const std::string& error : rules.Errors) {
            std::cerr << error << '\n';
        }
        return tools::ExitUsage;
    }
    if (options.Check) {
        std::cout << options.RulesFile << ": " << rules.Rules.Alarms.size() << " alarms\n";
        return tools::ExitDone;
    }
    std::unique_ptr<store::TStore> store;
    try {
        store::TStoreOptions storeOptions;
        storeOptions.FLocation = options.Database;
        storeOptions.FPlant = options.Plant;
        storeOptions.FLog = [&log](std::string_view line) { log.Line(std::string(line)); };
        store = store::OpenStore(storeOptions);
    } catch (const store::EStoreError& e) {
        log.Line(std::string("store: ") + e.what());
        return ExitStore;
    }
    int status = tools::ExitDone;
    try {
        TAlarmSet alarms(rules.Rules, tools::TDriverRegistry::Id, Scale(options.PanelFile, log));
        TAlarmJournal journal(*store, [&log](const std::string& line) { log.Line(line); });
        TRegistryPlant plant;
        kvtmqtt::TMqttClient client(options.Connection, log);
        TServiceOptions serviceOptions;
        serviceOptions.Prefix = options.Prefix;
        serviceOptions.Qos = options.Qos;
        serviceOptions.StatusId = tools::TDriverRegistry::Id("KVTConnectStatus");
        serviceOptions.IndikatorId = tools::TDriverRegistry::Id("KVTConnectIndikator");
        serviceOptions.WallMs = WallMs;
        TAlarmService service(serviceOptions, alarms, journal, plant, client, log);
        std::mutex lock;
        // Before the first reading: a change between the two is told, not lost.
        tools::TChangeSource changes;
        {
            const std::lock_guard guard(lock);
            service.Start(TAlarmService::Ms(kvtmqtt::TClock::now()));
        }
        log.Line(std::to_string(rules.Rules.Alarms.size()) + " alarms from " + options.RulesFile +
                 " on " + options.Prefix + " at " + options.Connection.Host + ":" +
                 std::to_string(options.Connection.Port));
        client.Start(service, lock);
        TMs nextLook = 0;
        kvtmqtt::TFileStamp changedStamp;  // seen at the last look, while `changing`
        bool changing = false;
        int64_t nextRetain = 0;
        while (!tools::StopRequested) {
            TMs now = TAlarmService::Ms(kvtmqtt::TClock::now());
            TMs wait = std::max<TMs>(0, nextLook - now);
            {
                const std::lock_guard guard(lock);
                if (const auto deadline = service.Deadline()) {
                    wait = std::clamp<TMs>(*deadline - now, 0, wait);
                }
            }
            const std::vector<int32_t> changed = changes.Wait(std::chrono::milliseconds(wait));
            now = TAlarmService::Ms(kvtmqtt::TClock::now());
            const std::lock_guard guard(lock);
            if (now >= nextLook) {
                nextLook = now + LookEvery;
                if (tools::TDriverRegistry::Lost()) {
                    log.Line("the registry file was removed, replaced or cut short");
                    status = tools::ExitRegistry;
                    break;
                }
                // A changed file is read once it has stood still for one look, so a file being
                // written is not read half-way (and, empty, taken as "no rules").
                const auto stamp = kvtmqtt::TFileStamp::Of(options.RulesFile);
                if (stamp == rulesStamp) {
                    changing = false;
                } else if (changing && stamp == changedStamp) {
                    rulesStamp = stamp;
                    changing = false;
                    service.Reload(ReadRules(options.RulesFile), options.RulesFile, now);
                } else {
                    changedStamp = stamp;
                    changing = true;
                }
                if (const int64_t wall = WallMs(); options.JournalDays > 0 && wall >= nextRetain) {
                    nextRetain = wall + RetainEvery;
                    store::TRetention retention;
                    retention.FJournalMs = int64_t{options.JournalDays} * 24 * 3600 * 1000;
                    try {
                        store->Retain(retention, wall);
                    } catch (const store::EStoreError& e) {
                        log.Line(std::string("journal retention: ") + e.what());
                    }
                }
            }
            service.OnChanged(changed, kvtmqtt::TClock::time_point(std::chrono::milliseconds(now)));
        }
        client.Stop();
        log.Line("ended");
    } catch (const kvtmqtt::TMqttError& e) {
        log.Line(e.what());
        status = ExitMqtt;
    }
    return status;
}

}  // namespace kvtalarm
