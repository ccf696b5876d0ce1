#include "TAlarmSet.h"

#include <algorithm>
#include <utility>

#include "RulesFile.h"

namespace kvtalarm {

namespace {

TAlarmRule TruthRule(const char* id, const char* text) {
    TAlarmRule rule;
    rule.Id = id;
    rule.Text = text;
    rule.Priority = 1;
    rule.Settings.AlwaysKnown = true;
    return rule;
}

}  // namespace

TAlarmSet::TAlarmSet(const TRules& rules, const TResolve& resolve, const TEngineeringScale& scale)
    : FResolve(resolve), FScale(scale) {
    for (const TAlarmRule& rule :
         {TruthRule(LinkDownId, "Plant link down"),
          TruthRule(DriverGoneId, "No driver keeps the registry in step with the plant"),
          TruthRule(IndicatorStillId,
                    "Link indicator standing still: the driver is not cycling")}) {
        FEntries.push_back(
            std::make_unique<TAlarmEntry>(TAlarmEntry{rule, -1, -1, TAlarm(rule.Settings)}));
        FById[rule.Id] = FEntries.back().get();
    }
    FLinkDown = FEntries[0].get();
    FDriverGone = FEntries[1].get();
    FIndicatorStill = FEntries[2].get();
    Build(rules);
}

void TAlarmSet::Build(const TRules& rules) {
    FRules = rules;
    std::map<std::string, std::unique_ptr<TAlarmEntry>> old;
    for (size_t i = 3; i < FEntries.size(); ++i) {
        old[FEntries[i]->Rule.Id] = std::move(FEntries[i]);
    }
    FEntries.resize(3);
    FById.clear();
    FByVariable.clear();
    for (size_t i = 0; i < 3; ++i) {
        FById[FEntries[i]->Rule.Id] = FEntries[i].get();
    }
    for (const TAlarmRule& rule : rules.Alarms) {
        std::unique_ptr<TAlarmEntry> entry;
        if (auto kept = old.find(rule.Id); kept != old.end()) {
            entry = std::move(kept->second);
            entry->Rule = rule;
            entry->Alarm.SetSettings(rule.Settings);
        } else {
            entry = std::make_unique<TAlarmEntry>(TAlarmEntry{rule, -1, -1, TAlarm(rule.Settings)});
        }
        entry->VariableId = FResolve(rule.Variable);
        entry->SuppressId = rule.SuppressVariable.empty() ? -1 : FResolve(rule.SuppressVariable);
        FById[rule.Id] = entry.get();
        FByVariable[entry->VariableId].push_back(entry.get());
        if (entry->SuppressId >= 0 && entry->SuppressId != entry->VariableId) {
            FByVariable[entry->SuppressId].push_back(entry.get());
        }
        FEntries.push_back(std::move(entry));
    }
}

void TAlarmSet::Replace(const TRules& rules, TMs now) {
    Build(rules);
    for (size_t i = 3; i < FEntries.size(); ++i) {
        Judge(*FEntries[i], now);
    }
}

void TAlarmSet::Restore(const std::string& id, const TAlarm::TRestored& restored) {
    if (TAlarmEntry* entry = FindEntry(id)) {
        entry->Alarm.Restore(restored);
    }
}

void TAlarmSet::SetPlant(bool driverPresent, bool linkUp, TMs now) {
    FDriverPresent = driverPresent;
    FLinkUp = linkUp;
    if (!FIndikatorChanged) {
        FIndikatorChanged = now;  // a standing indicator is judged from when we began to look
    }
    UpdateTruth(now);
}

void TAlarmSet::IndikatorChanged(TMs now) {
    FIndikatorChanged = now;
    FIndikatorSeen = true;
    UpdateTruth(now);
}

void TAlarmSet::SetValue(int32_t id, int32_t raw, TMs now) {
    FValues[id] = raw;
    FScaled[id] = FScale.Value(id, raw);
    if (const auto it = FByVariable.find(id); it != FByVariable.end()) {
        for (TAlarmEntry* entry : it->second) {
            Judge(*entry, now);
        }
    }
}

void TAlarmSet::Judge(TAlarmEntry& entry, TMs now) {
    const auto out = [&](std::optional<double> value, bool suppressed) {
        if (!entry.Rule.InService) {
            Note(entry, entry.Alarm.SetOutOfService(true, now), "out of service");
            return;
        }
        Note(entry, entry.Alarm.SetOutOfService(false, now), "in service");
        Note(entry, entry.Alarm.Update(value, suppressed, now),
             value ? "condition" : "plant not live");
    };
    const auto reading = FValues.find(entry.VariableId);
    if (!FLive || reading == FValues.end()) {
        out(std::nullopt, false);
        return;
    }
    bool suppressed = false;
    if (entry.SuppressId >= 0) {
        const auto suppress = FValues.find(entry.SuppressId);
        if (suppress == FValues.end()) {
            out(std::nullopt, false);
            return;
        }
        suppressed = suppress->second == entry.Rule.SuppressValue;
    }
    out(entry.Rule.Analog ? FScaled[entry.VariableId] : reading->second, suppressed);
}

void TAlarmSet::UpdateTruth(TMs now) {
    const bool still =
        FLinkUp && FIndikatorChanged && now - *FIndikatorChanged >= FRules.IndicatorStill;
    Note(*FDriverGone, FDriverGone->Alarm.Update(FDriverPresent ? 0 : 1, false, now), "condition");
    Note(*FLinkDown, FLinkDown->Alarm.Update(FLinkUp ? 0 : 1, false, now), "condition");
    Note(*FIndicatorStill, FIndicatorStill->Alarm.Update(still ? 1 : 0, false, now), "condition");
    const bool live = FDriverPresent && FLinkUp && FIndikatorSeen && !still;
    if (live != FLive) {
        FLive = live;
        for (size_t i = 3; i < FEntries.size(); ++i) {
            Judge(*FEntries[i], now);
        }
    }
}

void TAlarmSet::Tick(TMs now) {
    UpdateTruth(now);
    for (const auto& entry : FEntries) {
        Note(*entry, entry->Alarm.Tick(now), "timer");
    }
}

std::optional<TMs> TAlarmSet::Deadline() const {
    std::optional<TMs> deadline;
    const auto take = [&](std::optional<TMs> time) {
        if (time && (!deadline || *time < *deadline)) {
            deadline = time;
        }
    };
    if (FLinkUp && FIndikatorChanged && !FIndicatorStill->Alarm.Active()) {
        take(*FIndikatorChanged + FRules.IndicatorStill);
    }
    for (const auto& entry : FEntries) {
        take(entry->Alarm.Deadline());
    }
    return deadline;
}

std::optional<TActionResult> TAlarmSet::Acknowledge(const std::string& id, TMs now) {
    TAlarmEntry* entry = FindEntry(id);
    if (entry == nullptr) {
        return std::nullopt;
    }
    std::optional<TTransition> transition;
    const TActionResult result = entry->Alarm.Acknowledge(now, transition);
    Note(*entry, transition, "acknowledged");
    return result;
}

std::optional<TActionResult> TAlarmSet::Shelve(const std::string& id, TMs until, TMs now) {
    TAlarmEntry* entry = FindEntry(id);
    if (entry == nullptr) {
        return std::nullopt;
    }
    std::optional<TTransition> transition;
    const TActionResult result = entry->Alarm.Shelve(until, now, transition);
    Note(*entry, transition, "shelved");
    return result;
}

std::optional<TActionResult> TAlarmSet::Unshelve(const std::string& id, TMs now) {
    TAlarmEntry* entry = FindEntry(id);
    if (entry == nullptr) {
        return std::nullopt;
    }
    std::optional<TTransition> transition;
    const TActionResult result = entry->Alarm.Unshelve(now, transition);
    Note(*entry, transition, "unshelved");
    return result;
}

void TAlarmSet::Note(const TAlarmEntry& entry, const std::optional<TTransition>& transition,
                     const char* cause) {
    if (transition) {
        FEvents.push_back(TAlarmEvent{entry.Rule.Id, *transition, cause});
    }
}

std::vector<TAlarmEvent> TAlarmSet::TakeEvents() {
    return std::exchange(FEvents, {});
}

TAlarmEntry* TAlarmSet::FindEntry(const std::string& id) {
    const auto it = FById.find(id);
    return it == FById.end() ? nullptr : it->second;
}

const TAlarmEntry* TAlarmSet::Find(const std::string& id) const {
    const auto it = FById.find(id);
    return it == FById.end() ? nullptr : it->second;
}

std::vector<int32_t> TAlarmSet::WatchedIds() const {
    std::vector<int32_t> ids;
    for (const auto& [id, entries] : FByVariable) {
        if (id >= 0) {
            ids.push_back(id);
        }
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

}  // namespace kvtalarm
