#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "AlarmState.h"
#include "TCondition.h"

namespace kvtalarm {

// Milliseconds on the caller's monotonic clock: every time an alarm is given is `now` from the
// caller, so tests drive it with a fake clock and a wall clock that steps changes nothing.
using TMs = int64_t;

// What the journal needs to know of one visible change.
struct TTransition {
    TAlarmState From;
    TAlarmState To;
    bool Active;  // the condition (after its delays), also while hidden
};

// The answer to an operator's action on one alarm.
enum class TActionResult {
    Done,
    AlreadyAcknowledged,  // acknowledged before, or nothing to acknowledge
    NotAvailable,         // shelved, suppressed or out of service: nothing is shown to acknowledge
    NotShelved,
    OutOfService,
};
std::string_view ActionText(TActionResult result);

// One alarm's state machine. The condition passes through the on-delay (present that long before
// the alarm becomes active) and the off-delay (absent that long before it clears); the active
// condition and the acknowledgement make the four states of the cycle; shelving, suppression and
// out of service hide the cycle without stopping it; while the value is not known the alarm shows
// "unknown" and keeps what it knew.
class TAlarm {
  public:
    struct TSettings {
        TCondition Condition;
        TMs OnDelay = 0;
        TMs OffDelay = 0;
        bool AlwaysKnown = false;  // the plant's own truth alarms: they are what "not known" means
    };

    explicit TAlarm(TSettings settings) : FSettings(settings) {}

    // What a run before this one left, from the journal: it comes back as it was, so an active,
    // acknowledged alarm is not raised again. To be called before the first Update.
    struct TRestored {
        TAlarmState State = TAlarmState::Unknown;  // last visible state
        bool Active = false;
        bool Acknowledged = true;
        std::optional<TMs> ShelvedUntil;
    };
    void Restore(const TRestored& restored);

    // A new reading: the value (nothing while the plant is not live) and the suppression.
    std::optional<TTransition> Update(std::optional<double> value, bool suppressed, TMs now);
    // The delays and the shelving's end, without a new reading.
    std::optional<TTransition> Tick(TMs now);
    // When Tick has something to do next; nothing when only a reading can change the alarm.
    std::optional<TMs> Deadline() const;

    TActionResult Acknowledge(TMs now, std::optional<TTransition>& transition);
    // `until` is already checked against the longest shelving time.
    TActionResult Shelve(TMs until, TMs now, std::optional<TTransition>& transition);
    TActionResult Unshelve(TMs now, std::optional<TTransition>& transition);
    std::optional<TTransition> SetOutOfService(bool outOfService, TMs now);
    // New limits, delays or condition from a changed rules file; the cycle's state stays.
    void SetSettings(const TSettings& settings) { FSettings = settings; }

    TAlarmState State() const;
    bool Active() const { return FActive; }
    bool Acknowledged() const { return FAcknowledged; }
    bool Known() const { return FKnown || FSettings.AlwaysKnown; }
    std::optional<TMs> ShelvedUntil() const { return FShelvedUntil; }
    // The last value the condition was judged on.
    std::optional<double> Value() const { return FValue; }

  private:
    bool Hidden() const { return FShelvedUntil || FSuppressed || FOutOfService; }
    // Applies the delays to the condition as judged now.
    void Settle(TMs now);
    void SetActive(bool active);
    // The hidden cycle shows again: an active condition is new to the operator.
    void Reveal();
    // The visible change since the last call, if any.
    std::optional<TTransition> Changed();

    TSettings FSettings;
    bool FKnown = false;
    bool FPresent = false;             // the condition now, before the delays
    std::optional<TMs> FPresentSince;  // when FPresent last differed from FActive
    bool FActive = false;
    bool FAcknowledged = true;
    bool FSuppressed = false;
    bool FOutOfService = false;
    std::optional<TMs> FShelvedUntil;
    std::optional<double> FValue;
    TAlarmState FShown = TAlarmState::Unknown;
    bool FShownActive = false;
};

}  // namespace kvtalarm
