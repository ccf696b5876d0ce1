#pragma once

#include <optional>
#include <string>

#include "TAlarm.h"

namespace kvtalarm {

// The journal's kinds of entry, as `kvt alarms` and the query show them.
inline constexpr const char* StateKind = "state";  // an alarm's visible change
inline constexpr const char* AckKind = "ack";
inline constexpr const char* ShelveKind = "shelve";  // value: the end, ms UTC; text: the reason
inline constexpr const char* UnshelveKind = "unshelve";
inline constexpr const char* NoteKind = "note";
inline constexpr const char* WriteKind = "write";  // an output written through the broker
inline constexpr const char* RulesKind = "rules";  // a rules file taken or refused

// A state entry's text, read by people and by the next start:
// "unacknowledged from normal, active, not acknowledged, condition".
std::string StateText(const TTransition& transition, bool acknowledged, const std::string& cause);

// What a state entry's text says the alarm was; nothing when it is no such text.
struct TStateRecord {
    TAlarmState State;
    bool Active;
    bool Acknowledged;
};
std::optional<TStateRecord> ParseStateText(const std::string& text);

}  // namespace kvtalarm
