#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "TAlarm.h"
#include "TAlarmRule.h"
#include "TEngineeringScale.h"

namespace kvtalarm {

// One alarm with the rule it came from.
struct TAlarmEntry {
    TAlarmRule Rule;
    int32_t VariableId = -1;
    int32_t SuppressId = -1;
    TAlarm Alarm;
};

// A visible change of one alarm, for the journal and the broker.
struct TAlarmEvent {
    std::string Id;
    TTransition Transition;
    const char* Cause;  // "condition", "acknowledged", "shelved", ...
};

// Every alarm of the plant: the rules' alarms and the plant's own (link down, driver gone,
// indicator standing still). Readings come in as they change; the plant's truth decides whether
// the rules' alarms are known at all. Time is always the caller's `now`.
class TAlarmSet {
  public:
    using TResolve = std::function<int32_t(const std::string& name)>;  // -1 when unknown

    TAlarmSet(const TRules& rules, const TResolve& resolve, const TEngineeringScale& scale);

    // What the registry tells of the plant: the driver holds the lease, KVTConnectStatus is 1.
    void SetPlant(bool driverPresent, bool linkUp, TMs now);
    // KVTConnectIndikator changed phase.
    void IndikatorChanged(TMs now);
    // A variable's reading (whole number as the registry holds it).
    void SetValue(int32_t id, int32_t raw, TMs now);
    void Tick(TMs now);
    std::optional<TMs> Deadline() const;
    bool Live() const { return FLive; }

    // Takes a changed rules file whole: alarms that keep their identifier keep their state.
    void Replace(const TRules& rules, TMs now);
    // From the journal, before the first reading; unknown identifiers are ignored.
    void Restore(const std::string& id, const TAlarm::TRestored& restored);

    // Operator actions; nothing when there is no such alarm.
    std::optional<TActionResult> Acknowledge(const std::string& id, TMs now);
    std::optional<TActionResult> Shelve(const std::string& id, TMs until, TMs now);
    std::optional<TActionResult> Unshelve(const std::string& id, TMs now);

    std::vector<TAlarmEvent> TakeEvents();
    const TAlarmEntry* Find(const std::string& id) const;
    // Every alarm, the plant's own first, then in the rules file's order.
    const std::vector<std::unique_ptr<TAlarmEntry>>& Entries() const { return FEntries; }
    const TRules& Rules() const { return FRules; }
    // The variables whose readings the set needs.
    std::vector<int32_t> WatchedIds() const;

  private:
    TAlarmEntry* FindEntry(const std::string& id);
    void Build(const TRules& rules);
    void Judge(TAlarmEntry& entry, TMs now);
    void UpdateTruth(TMs now);
    void Note(const TAlarmEntry& entry, const std::optional<TTransition>& transition,
              const char* cause);

    TRules FRules;
    TResolve FResolve;
    TEngineeringScale FScale;
    std::vector<std::unique_ptr<TAlarmEntry>> FEntries;
    std::map<std::string, TAlarmEntry*> FById;
    std::unordered_map<int32_t, std::vector<TAlarmEntry*>> FByVariable;  // and by suppression
    std::unordered_map<int32_t, int32_t> FValues;
    // The engineering value of each analog reading, worked out once for all its rules.
    std::unordered_map<int32_t, double> FScaled;
    TAlarmEntry* FLinkDown = nullptr;
    TAlarmEntry* FDriverGone = nullptr;
    TAlarmEntry* FIndicatorStill = nullptr;
    bool FDriverPresent = false;
    bool FLinkUp = false;
    std::optional<TMs> FIndikatorChanged;  // or when the set began to look
    bool FIndikatorSeen = false;           // a change seen: the driver is cycling
    bool FLive = false;
    std::vector<TAlarmEvent> FEvents;
};

}  // namespace kvtalarm
