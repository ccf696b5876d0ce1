/*
 * Keeps for each cause the time of its last line and the repeats since, and passes finished lines
 * to the sink.
 */
#include "TRepeatLog.h"

#include <utility>

namespace kvtmodbus {

TRepeatLog::TRepeatLog(TSink sink) : FSink(std::move(sink)) {}

void TRepeatLog::TellRepeats(const std::string& cause, TCause& entry, TClock::time_point now) {
    if (entry.Repeats > 0) {
        FSink(cause + ": " + std::to_string(entry.Repeats) + " more time" +
              (entry.Repeats == 1 ? "" : "s") + " in the last minute");
        entry.Repeats = 0;
    }
    entry.Told = now;
}

void TRepeatLog::Report(const std::string& cause, TClock::time_point now) {
    const auto found = FCauses.find(cause);
    // A cause told at 0 s and next reported at 70 s is logged whole, even if Tick has not yet
    // forgotten it.
    if (found == FCauses.end() ||
        (found->second.Repeats == 0 && now - found->second.Told >= Window)) {
        FCauses[cause].Told = now;
        FSink(cause);
        return;
    }
    // With reports at 0, 20, 40 and 65 s, the last one tells "3 more times".
    ++found->second.Repeats;
    if (now - found->second.Told >= Window) {
        TellRepeats(cause, found->second, now);
    }
}

void TRepeatLog::Tick(TClock::time_point now) {
    for (auto it = FCauses.begin(); it != FCauses.end();) {
        if (now - it->second.Told < Window) {
            ++it;
        } else if (it->second.Repeats > 0) {
            // Telling restarts the minute, so the cause survives until a further window passes
            // without a report.
            TellRepeats(it->first, it->second, now);
            ++it;
        } else {
            it = FCauses.erase(it);
        }
    }
}

void TRepeatLog::Clear(const std::string& cause) {
    if (const auto found = FCauses.find(cause); found != FCauses.end()) {
        TellRepeats(cause, found->second, found->second.Told);
        FCauses.erase(found);
    }
}

void TRepeatLog::ClearAll() {
    // Clear gets a reference to the map's own key, so it must not use it after the erase.
    while (!FCauses.empty()) {
        Clear(FCauses.begin()->first);
    }
}

}  // namespace kvtmodbus
