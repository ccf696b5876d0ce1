#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "IMqttOut.h"
#include "IPlantReader.h"
#include "RulesFile.h"
#include "TAlarmJournal.h"
#include "TAlarmSet.h"
#include "TMqttBridge.h"
#include "TMqttLog.h"

namespace kvtalarm {

// The summary while kvtalarm is not running: its will, and its last word at an orderly end.
inline constexpr const char* OfflineSummary = R"({"online":false})";

struct TServiceOptions {
    std::string Prefix;
    int Qos = 1;
    int32_t StatusId = -1;     // KVTConnectStatus
    int32_t IndikatorId = -1;  // KVTConnectIndikator
    // Milliseconds since 1970 UTC: the journal's times and the times on the broker.
    std::function<int64_t()> WallMs;
    uint32_t QueryLimit = 1000;  // most journal entries one query answers
};

// kvtalarm on the broker: it judges the registry's changes, journals every visible change and
// every operator action before it shows or answers it, keeps each alarm's state and the summary
// retained, and carries out the commands that arrive below a login's own subtree, so the
// journal names the login the broker let through. Every call is made under the client's lock.
class TAlarmService : public kvtmqtt::TMqttBridge {
  public:
    TAlarmService(TServiceOptions options, TAlarmSet& alarms, TAlarmJournal& journal,
                  IPlantReader& plant, kvtmqtt::IMqttOut& out, kvtmqtt::TMqttLog& log);

    // Brings back what the journal last said, reads every watched variable and the plant, and
    // journals what differs. Called once, before the connection starts.
    void Start(TMs now);
    // A changed rules file: taken whole when it has no fault, else refused whole.
    void Reload(const TRulesResult& result, const std::string& fileName, TMs now);

    void OnConnected(kvtmqtt::TClock::time_point now) override;
    void OnDisconnected() override {}
    void OnMessage(const std::string& topic, const std::string& payload, bool retained,
                   kvtmqtt::TClock::time_point now,
                   const kvtmqtt::TResponseInfo& response) override;
    void OnChanged(const std::vector<int32_t>& ids, kvtmqtt::TClock::time_point now) override;
    void OnTick(kvtmqtt::TClock::time_point now) override { OnChanged({}, now); }
    // An orderly end sends no will: the summary says so itself.
    void OnStop() override;

    // When OnTick next has something to do.
    std::optional<TMs> Deadline() const { return FAlarms.Deadline(); }
    std::string AlarmTopic(const std::string& id) const {
        return FOptions.Prefix + "/$alarm/" + id;
    }
    std::string SummaryTopic() const { return FOptions.Prefix + "/$alarms"; }
    // The summary the broker keeps for banners.
    std::string SummaryJson() const;
    std::string AlarmJson(const TAlarmEntry& entry) const;

    static TMs Ms(kvtmqtt::TClock::time_point now);

  private:
    struct TAnswer {
        bool Ok = false;
        std::string Reason;
        std::string Extra;  // more members of the answer's object, already JSON
    };
    void Judge(TMs now);
    TAnswer Command(const std::string& login, const std::string& command,
                    const std::string& payload, TMs now);
    TAnswer Query(const std::string& payload);
    void Write(const std::string& payload);
    // Journals and shows what changed; `login` did it ("" for the plant).
    bool Flush(const std::string& login);
    bool Journal(const std::string& kind, const std::string& subject, const std::string& value,
                 const std::string& login, const std::string& text);
    void PublishDirty();
    void Answer(const std::string& login, const std::string& command,
                const kvtmqtt::TResponseInfo& response, const std::string& alarm,
                const TAnswer& answer);
    std::string ValueText(const TAlarmEntry& entry) const;

    TServiceOptions FOptions;
    TAlarmSet& FAlarms;
    TAlarmJournal& FJournal;
    IPlantReader& FPlant;
    kvtmqtt::IMqttOut& FOut;
    kvtmqtt::TMqttLog& FLog;
    std::map<std::string, int64_t> FSince;  // last visible change, ms UTC
    std::map<std::string, std::string> FShelveReason;
    std::map<std::string, int64_t> FShelvedUntil;  // ms UTC
    std::set<std::string> FDirty;    // alarms whose retained state is not on the broker yet
    std::set<std::string> FRemoved;  // retained states to clear
    bool FSummaryDirty = true;
    int32_t FIndikator = 0;
};

}  // namespace kvtalarm
