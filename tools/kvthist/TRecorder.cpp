#include "TRecorder.h"

#include <algorithm>
#include <cmath>

namespace kvthist {

TRecorder::TRecorder(store::TStore& store, const THistSettings& settings)
    : FStore(store), FSettings(settings) {}

size_t TRecorder::Add(const std::string& name, bool analog) {
    TVariable variable;
    variable.FName = name;
    variable.FAnalog = analog;
    auto rule = FSettings.FRules.find(name);
    variable.FRule = rule != FSettings.FRules.end() ? rule->second.FRule : FSettings.FAnalog;
    FVariables.push_back(variable);
    return FVariables.size() - 1;
}

void TRecorder::Record(TVariable& variable, double value, const TNow& now) {
    FStore.Append({variable.FName, now.FWallMs, value});
    variable.FHasLast = true;
    variable.FLast = value;
    variable.FLastMonoMs = now.FMonoMs;
    FPending = true;
    ++FRecorded;
}

void TRecorder::Observe(const TNow& now, const std::optional<std::string>& notLive,
                        std::span<const double> values) {
    if (FFirst) {
        FLastFlushMonoMs = now.FMonoMs;
    }
    if (notLive) {
        if (FLive || FFirst || *notLive != FGapReason) {
            if (!FLive && !FFirst) {
                FStore.EndGap(now.FWallMs);  // the same gap, a new reason
            }
            FStore.BeginGap(now.FWallMs, *notLive);
            FGapReason = *notLive;
            FPending = true;
        }
        FLive = false;
        FFirst = false;
        return;
    }
    bool resumed = !FLive;
    if (resumed && !FFirst) {
        FStore.EndGap(now.FWallMs);
        FPending = true;
    }
    FLive = true;
    FFirst = false;
    size_t count = std::min(values.size(), FVariables.size());
    for (size_t i = 0; i < count; ++i) {
        TVariable& variable = FVariables[i];
        double value = values[i];
        if (std::isnan(value)) {
            continue;
        }
        bool record = resumed || !variable.FHasLast;
        if (!record && value != variable.FLast) {
            record =
                !variable.FAnalog || std::fabs(value - variable.FLast) >= variable.FRule.FDeadband;
        }
        if (!record && variable.FAnalog) {
            record = now.FMonoMs - variable.FLastMonoMs >= variable.FRule.FLongestMs;
        }
        if (record) {
            Record(variable, value, now);
        }
    }
}

std::optional<std::string> TRecorder::Flush(const TNow& now, bool force) {
    if (!FPending || (!force && now.FMonoMs - FLastFlushMonoMs < FSettings.FFlushMs)) {
        return std::nullopt;
    }
    FLastFlushMonoMs = now.FMonoMs;
    try {
        FStore.Flush(now.FWallMs);
        FPending = false;
    } catch (const store::EStoreError& error) {
        return error.what();
    }
    return std::nullopt;
}

std::optional<int64_t> TRecorder::NextDeadlineMs() const {
    std::optional<int64_t> next;
    auto take = [&](int64_t ms) { next = next ? std::min(*next, ms) : ms; };
    if (FPending) {
        take(FLastFlushMonoMs + FSettings.FFlushMs);
    }
    if (FLive) {
        for (const TVariable& variable : FVariables) {
            if (variable.FAnalog && variable.FHasLast) {
                take(variable.FLastMonoMs + variable.FRule.FLongestMs);
            }
        }
    }
    return next;
}

}  // namespace kvthist
