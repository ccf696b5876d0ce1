#include "TAlarm.h"

#include <algorithm>

namespace kvtalarm {

std::string_view ActionText(TActionResult result) {
    switch (result) {
        case TActionResult::Done:
            return "done";
        case TActionResult::AlreadyAcknowledged:
            return "already acknowledged";
        case TActionResult::NotAvailable:
            return "not shown (shelved or suppressed): nothing to acknowledge";
        case TActionResult::NotShelved:
            return "not shelved";
        case TActionResult::OutOfService:
            return "out of service";
    }
    return "refused";
}

void TAlarm::Restore(const TRestored& restored) {
    FShown = restored.State;
    FActive = restored.Active;
    FShownActive = restored.Active;
    FPresent = restored.Active;
    FAcknowledged = restored.Acknowledged;
    FShelvedUntil = restored.ShelvedUntil;
    // A suppression that has ended by the first reading reveals the alarm as any other end does.
    FSuppressed = restored.State == TAlarmState::Suppressed;
}

std::optional<TTransition> TAlarm::Update(std::optional<double> value, bool suppressed, TMs now) {
    if (!value) {
        // Stale values neither raise nor clear; the delays start again once values are live.
        FKnown = false;
        FPresentSince.reset();
        return Tick(now);
    }
    FKnown = true;
    FValue = value;
    FPresent = FSettings.Condition.Present(*value, FPresent);
    if (FPresent == FActive) {
        FPresentSince.reset();
    } else if (!FPresentSince) {
        FPresentSince = now;
    }
    Settle(now);
    if (suppressed != FSuppressed) {
        FSuppressed = suppressed;
        if (!Hidden()) {
            Reveal();
        }
    }
    return Tick(now);
}

std::optional<TTransition> TAlarm::Tick(TMs now) {
    if (Known()) {
        Settle(now);
    }
    if (FShelvedUntil && now >= *FShelvedUntil) {
        FShelvedUntil.reset();
        if (!Hidden()) {
            Reveal();
        }
    }
    return Changed();
}

std::optional<TMs> TAlarm::Deadline() const {
    std::optional<TMs> deadline;
    if (FPresentSince && Known()) {
        deadline = *FPresentSince + (FPresent ? FSettings.OnDelay : FSettings.OffDelay);
    }
    if (FShelvedUntil) {
        deadline = deadline ? std::min(*deadline, *FShelvedUntil) : *FShelvedUntil;
    }
    return deadline;
}

void TAlarm::Settle(TMs now) {
    if (!FPresentSince || FPresent == FActive) {
        return;
    }
    const TMs delay = FPresent ? FSettings.OnDelay : FSettings.OffDelay;
    if (now - *FPresentSince >= delay) {
        FPresentSince.reset();
        SetActive(FPresent);
    }
}

void TAlarm::SetActive(bool active) {
    FActive = active;
    // A hidden alarm takes its acknowledgement when it shows again (Reveal); a clearing one keeps
    // it, so an unacknowledged alarm that clears still waits for someone to see it.
    if (active && !Hidden()) {
        FAcknowledged = false;
    }
}

void TAlarm::Reveal() {
    FAcknowledged = !FActive;
}

TActionResult TAlarm::Acknowledge(TMs, std::optional<TTransition>& transition) {
    if (FOutOfService) {
        return TActionResult::OutOfService;
    }
    if (Hidden()) {
        return TActionResult::NotAvailable;
    }
    if (FAcknowledged) {
        return TActionResult::AlreadyAcknowledged;
    }
    FAcknowledged = true;
    transition = Changed();
    return TActionResult::Done;
}

TActionResult TAlarm::Shelve(TMs until, TMs now, std::optional<TTransition>& transition) {
    if (FOutOfService) {
        return TActionResult::OutOfService;
    }
    FShelvedUntil = until;
    transition = Tick(now);
    return TActionResult::Done;
}

TActionResult TAlarm::Unshelve(TMs, std::optional<TTransition>& transition) {
    if (!FShelvedUntil) {
        return TActionResult::NotShelved;
    }
    FShelvedUntil.reset();
    if (!Hidden()) {
        Reveal();
    }
    transition = Changed();
    return TActionResult::Done;
}

std::optional<TTransition> TAlarm::SetOutOfService(bool outOfService, TMs now) {
    if (outOfService == FOutOfService) {
        return std::nullopt;
    }
    FOutOfService = outOfService;
    if (!Hidden()) {
        Reveal();
    }
    return Tick(now);
}

TAlarmState TAlarm::State() const {
    if (FOutOfService) {
        return TAlarmState::OutOfService;
    }
    if (FShelvedUntil) {
        return TAlarmState::Shelved;
    }
    if (!Known()) {
        return TAlarmState::Unknown;
    }
    if (FSuppressed) {
        return TAlarmState::Suppressed;
    }
    if (FActive) {
        return FAcknowledged ? TAlarmState::Acknowledged : TAlarmState::Unacknowledged;
    }
    return FAcknowledged ? TAlarmState::Normal : TAlarmState::ReturnedUnacknowledged;
}

std::optional<TTransition> TAlarm::Changed() {
    const TAlarmState state = State();
    if (state == FShown && FActive == FShownActive) {
        return std::nullopt;
    }
    const TTransition transition{FShown, state, FActive};
    FShown = state;
    FShownActive = FActive;
    return transition;
}

}  // namespace kvtalarm
