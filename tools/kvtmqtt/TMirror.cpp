#include "TMirror.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "KVTSh.h"

#include "CommandTopic.h"
#include "RandomBytes.h"
#include "ReservedTopics.h"
#include "TAnswer.h"
#include "TPayload.h"
#include "tools/common/LinkOrder.h"
#include "tools/common/TDriverRegistry.h"
#include "tools/common/TValueRange.h"

namespace kvtmqtt {

namespace {

// Unknown names are logged once each, up to this many, so a remote side with a larger
// registry cannot fill the log.
constexpr size_t UnknownNamesLogged = 100;

// Unguessable by anyone who saw earlier requests, so no answer can be made up for the next one.
constexpr size_t CorrelationBytes = 16;

// The clock since boot counts a suspended machine's sleep too: a mirror woken after an hour
// notices that it stood still.
int64_t SinceBootMs(TClock::time_point now) {
    return TClockStamp::At({}, now).Ms;
}

}  // namespace

TMirror::TMirror(TMirrorOptions options, IMqttOut& out, TMqttLog& log)
    : FOptions(std::move(options)), FOut(out), FLog(log), FRepeats(log) {
    FVariables = tools::TDriverRegistry::Variables();
    FKnown.resize(FVariables.size());
    for (const TVariable& variable : FVariables) {
        FKnown[variable.Id] = tools::TDriverRegistry::Read(variable.Id);
    }
    FStatus = tools::TDriverRegistry::Find("KVTConnectStatus");
    FIndikator = tools::TDriverRegistry::Find("KVTConnectIndikator");
    FLinkShown = true;  // forces the first report
    UpdateLink();
}

const TVariable* TMirror::VariableOf(int32_t id) {
    if (id < 0) {
        return nullptr;
    }
    if (static_cast<size_t>(id) >= FVariables.size()) {
        FVariables = tools::TDriverRegistry::Variables();
        const size_t known = FKnown.size();
        FKnown.resize(FVariables.size());
        for (size_t i = known; i < FKnown.size(); ++i) {
            FKnown[i] = tools::TDriverRegistry::Read(static_cast<int32_t>(i));
        }
    }
    return static_cast<size_t>(id) < FVariables.size() ? &FVariables[id] : nullptr;
}

bool TMirror::LinkUp() const {
    // The indicator's age is not checked here: OnTick clears FIndikatorChanged once it is too old,
    // so the link goes stale only when a tick comes.
    return FBroker && FRemoteOnline && !FRemoteDriverGone && FRemoteStatus.value_or(0) != 0 &&
           FIndikatorChanged.has_value();
}

std::string TMirror::ReplyTopic() const {
    return ReplyTopics(FOptions.RemotePrefix, FOptions.Login) + FOptions.ReplyToken;
}

void TMirror::Turn(TClock::time_point now) {
    FNow = now;
    const int64_t at = SinceBootMs(now);
    if (FLastTurn && at - *FLastTurn > FOptions.StallAfter.count()) {
        FStall = "this mirror stood still for " + std::to_string(at - *FLastTurn) + " ms";
        FStalledWrites = FStall;
        FStalledAt = now;
        FLastIndikator.reset();
        FIndikatorChanged.reset();
        // What the socket and the broker kept for us meanwhile arrives at once and is old: only
        // a blink after that counts.
        FBlinksFrom = now + FOptions.StallAfter;
        UpdateLink();
    }
    FLastTurn = std::max(at, FLastTurn.value_or(at));
}

bool TMirror::Written(const TVariable& variable, int32_t value) {
    const int32_t result = tools::TDriverRegistry::Write(variable.Id, value);
    if (result != 0) {
        FRepeats.Report("refused " + variable.Name + " " + std::to_string(result),
                        "the local registry refused " + variable.Name + "=" +
                            std::to_string(value) + ": " + KVTShStrError(result),
                        FNow);
    }
    return result == 0;
}

void TMirror::Store(const TVariable& variable, int32_t value) {
    if (VariableOf(variable.Id) == nullptr) {
        return;
    }
    // Set before the write, so that its change reads as ours; a refusal leaves what was known.
    const int32_t known = FKnown[variable.Id];
    FKnown[variable.Id] = value;
    if (tools::TDriverRegistry::Read(variable.Id) != value && !Written(variable, value)) {
        FKnown[variable.Id] = known;
    }
}

void TMirror::UpdateLink() {
    const bool up = LinkUp();
    tools::WriteLinkInOrder(
        up,
        [&] {
            if (FStatus) {
                Store(*FStatus, up ? 1 : 0);
            }
        },
        [&] {
            if (FIndikator) {
                Store(*FIndikator, up ? FRemoteIndikator : 0);
            }
        });
    const std::string& remote = FOptions.RemotePrefix;
    std::string reason = !FStall.empty() && !up       ? FStall
                         : !FBroker                   ? "the broker is not reached"
                         : !FRemoteOnline             ? remote + " is not online"
                         : FRemoteDriverGone          ? remote + "'s registry driver is gone"
                         : !FRemoteStatus.value_or(0) ? remote + "'s link is down"
                         : !FIndikatorChanged         ? remote + "'s link indicator is not blinking"
                                                      : "";
    if (up != FLinkShown || reason != FLinkReason) {
        FLog.Line(up ? "link up: mirroring " + FOptions.RemotePrefix : "link down: " + reason);
        FLinkShown = up;
        FLinkReason = reason;
    }
}

void TMirror::OnConnected(TClock::time_point now) {
    Turn(now);
    FBroker = true;
    FRemoteOnline = false;  // until the retained availability arrives
    // Retained values may be a dead publisher's, kept by a broker with persistence: the copy is
    // live again only once the indicator is seen to change.
    FLastIndikator.reset();
    FIndikatorChanged.reset();
    FOut.Subscribe(FOptions.RemotePrefix + "/+", FOptions.Qos);
    if (!FOptions.Login.empty()) {
        FOut.Subscribe(ReplyTopic(), 1);
    }
    UpdateLink();
}

void TMirror::OnDisconnected() {
    FBroker = false;
    FRemoteOnline = false;
    // Forgotten, so that after a reconnect the link stays down until the remote status has been
    // received again. Writes still in FAwaiting are left to OnTick, which undoes them when due.
    FRemoteStatus.reset();
    UpdateLink();
}

void TMirror::OnIndikator(int32_t value, TClock::time_point now) {
    if (FLastIndikator && *FLastIndikator != value && now >= FBlinksFrom) {
        FIndikatorChanged = now;
        FStall.clear();
    }
    FLastIndikator = value;
    FRemoteIndikator = value;
    UpdateLink();
}

void TMirror::OnAnswer(const std::string& payload, const TResponseInfo& response) {
    const auto awaiting = std::find_if(FAwaiting.begin(), FAwaiting.end(), [&](const auto& entry) {
        return !response.Correlation.empty() && entry.second.Correlation == response.Correlation;
    });
    if (awaiting == FAwaiting.end()) {
        return;  // answered already, an answer to an older write, or none of ours
    }
    const int32_t id = awaiting->first;
    const TVariable* variable = VariableOf(id);
    const std::optional<TAnswer> answer = TAnswer::Parse(payload);
    if (variable == nullptr || !answer || answer->Var != variable->Name) {
        FRepeats.Report("answer",
                        "ignored an answer on " + ReplyTopic() + ": " + Printable(payload) +
                            (variable != nullptr ? " is no answer about " + variable->Name : ""),
                        FNow);
        return;  // the awaited write is still undone when its time is up
    }
    const int32_t before = awaiting->second.Before;
    FAwaiting.erase(awaiting);
    if (answer->Ok) {
        return;  // the remote registry took it: it is the plant's now
    }
    const std::string why = answer->Reason.empty() ? "" : ": " + Printable(answer->Reason);
    Restore(*variable, "refused by " + FOptions.RemotePrefix + why, before);
}

void TMirror::OnMessage(const std::string& topic, const std::string& payload, bool,
                        TClock::time_point now, const TResponseInfo& response) {
    Turn(now);
    if (topic == FOptions.RemotePrefix + "/status") {
        FRemoteOnline = payload == "online";
        UpdateLink();
        return;
    }
    if (!FOptions.Login.empty() && topic == ReplyTopic()) {
        OnAnswer(payload, response);
        return;
    }
    const std::string name(NameOf(topic, FOptions.RemotePrefix, ""));
    if (name.empty()) {
        return;
    }
    if (name.starts_with('$')) {
        if (name == DriverLevel) {
            FRemoteDriverGone = payload == "gone";
            UpdateLink();
        } else if (name == InstanceLevel) {
            FRemoteInstance = payload.substr(0, payload.find(' '));
        } else if (name == ClockLevel) {
            OnClock(payload, now);
        }
        return;  // the bridge's own levels: no variable lives there
    }
    const std::optional<TVariable> variable = tools::TDriverRegistry::Find(name);
    if (!variable) {
        if (FUnknownNames.size() < UnknownNamesLogged && FUnknownNames.insert(name).second) {
            FLog.Line("ignored " + Printable(topic) + ": the registry has no variable " +
                      Printable(name));
        }
        return;
    }
    const tools::TValueRange range = tools::TValueRange::Of(variable->Kind);
    const TPayloadValue parsed = ParseValue(payload, range.Min, range.Max);
    if (parsed.Status != TPayloadStatus::Ok) {
        FRepeats.Report(
            "payload " + std::to_string(static_cast<int>(parsed.Status)),
            "ignored " + Printable(topic) + ": " + Reason(parsed, payload, range.Min, range.Max),
            now);
        return;
    }
    if (FStatus && variable->Id == FStatus->Id) {
        FRemoteStatus = parsed.Value;
        UpdateLink();
        return;
    }
    if (FIndikator && variable->Id == FIndikator->Id) {
        OnIndikator(parsed.Value, now);
        return;
    }
    FRemote[variable->Id] = parsed.Value;
    FAwaiting.erase(variable->Id);
    Store(*variable, parsed.Value);
}

void TMirror::OnClock(const std::string& payload, TClock::time_point now) {
    std::optional<TClockStamp> stamp = TClockStamp::Parse(payload);
    if (!stamp) {
        FRepeats.Report("clock",
                        "ignored " + FOptions.RemotePrefix + "/" + std::string(ClockLevel) + ": " +
                            Printable(payload) + " is not \"INSTANCE MS\"",
                        now);
        return;
    }
    // A reading from any other instance is dropped, including one that arrives before the instance
    // itself is known.
    if (stamp->Instance == FRemoteInstance) {
        FRemoteClock = TClockReading{std::move(*stamp), now};
    }
}

std::optional<TClockStamp> TMirror::Deadline(TClock::time_point now) const {
    if (!FRemoteClock || FRemoteClock->Stamp.Instance != FRemoteInstance) {
        return std::nullopt;
    }
    // The reading took no less than nothing to arrive, so reading + time since is never ahead of
    // the remote clock: the deadline falls no later than this mirror's own undo.
    const auto since = std::chrono::floor<std::chrono::milliseconds>(now - FRemoteClock->Received);
    // A reading of 5000 ms received 200 ms ago, with an answer time of 1000 ms, gives a deadline
    // of 6200.
    return TClockStamp{FRemoteInstance,
                       FRemoteClock->Stamp.Ms + since.count() + FOptions.AnswerTime.count()};
}

void TMirror::Restore(const TVariable& variable, const std::string& why, int32_t before) {
    const int32_t value = tools::TDriverRegistry::Read(variable.Id);
    const auto remote = FRemote.find(variable.Id);
    const int32_t back = remote != FRemote.end() ? remote->second : before;
    const int32_t known = FKnown[variable.Id];
    FKnown[variable.Id] = back;
    const bool written = Written(variable, back);
    if (!written) {
        FKnown[variable.Id] = known;
    }
    FLog.Line(variable.Name + "=" + std::to_string(value) + " " + why +
              (written ? ": restored " : ": could not restore ") + std::to_string(back));
}

void TMirror::OnChanged(const std::vector<int32_t>& ids, TClock::time_point now) {
    Turn(now);
    // What changed during a stall may have waited longer than the answer time. A call that took
    // its time before the stall was noticed (by the connection's thread) reports older changes.
    const std::optional<std::string> stalled =
        now >= FStalledAt ? std::exchange(FStalledWrites, std::nullopt) : std::nullopt;
    for (const int32_t id : ids) {
        const TVariable* variable = VariableOf(id);
        if (variable == nullptr) {
            continue;
        }
        const int32_t value = tools::TDriverRegistry::Read(id);
        if (value == FKnown[id]) {
            continue;  // our own write, or nothing new
        }
        if ((FStatus && id == FStatus->Id) || (FIndikator && id == FIndikator->Id)) {
            Store(*variable, FKnown[id]);  // the link variables are this mirror's to keep
            continue;
        }
        if (stalled) {
            Restore(*variable, "not sent: written while " + *stalled, FKnown[id]);
            continue;
        }
        if (!LinkUp() || !FOut.CanSend()) {
            // Not kept, and not queued: a command carried out later could surprise everyone.
            Restore(*variable, "written while the link is down", FKnown[id]);
            continue;
        }
        const std::optional<TClockStamp> deadline = Deadline(now);
        if (!deadline) {
            // Nothing would stop the plant from carrying it out long after it was undone here.
            Restore(*variable, "not sent: no clock of " + FOptions.RemotePrefix + "'s publisher",
                    FKnown[id]);
            continue;
        }
        const auto earlier = FAwaiting.find(id);
        const int32_t before = earlier != FAwaiting.end() ? earlier->second.Before : FKnown[id];
        FKnown[id] = value;
        const bool answered = !FOptions.Login.empty();
        std::string correlation = answered ? RandomBytes(CorrelationBytes) : "";
        FOut.Publish(
            CommandTopic(FOptions.RemotePrefix, FOptions.Login, variable->Name),
            std::to_string(value), FOptions.Qos, false,
            TResponseInfo{
                .Topic = answered ? ReplyTopic() : "",
                .Correlation = correlation,
                .Deadline = deadline->Text(),
                // A broker that held it past the answer time drops it (whole seconds, up).
                .Expiry = static_cast<uint32_t>((FOptions.AnswerTime.count() + 999) / 1000)});
        FAwaiting[id] = TAwaiting{now + FOptions.AnswerTime, before, std::move(correlation)};
        FLog.Line("forwarded " + variable->Name + "=" + std::to_string(value) + " to " +
                  FOptions.RemotePrefix);
    }
    OnTick(now);
}

void TMirror::OnTick(TClock::time_point now) {
    Turn(now);
    FRepeats.Flush(now);
    if (FIndikatorChanged && now - *FIndikatorChanged > FOptions.StaleAfter) {
        FIndikatorChanged.reset();
        UpdateLink();
    }
    for (auto it = FAwaiting.begin(); it != FAwaiting.end();) {
        if (it->second.Due > now) {
            ++it;
            continue;
        }
        // Neither a value nor an acceptance came back: whatever the remote side publishes, the
        // copy does not keep a write the plant did not take.
        const int32_t id = it->first;
        const int32_t before = it->second.Before;
        it = FAwaiting.erase(it);
        const TVariable* variable = VariableOf(id);
        if (variable != nullptr) {
            Restore(*variable, "not confirmed by " + FOptions.RemotePrefix, before);
        }
    }
}

void TMirror::OnStop() {
    // Sets the link variables to 0 while the registry can still be written, so the copy does not
    // look live after the mirror has ended.
    FBroker = false;
    FRemoteOnline = false;
    UpdateLink();
}

}  // namespace kvtmqtt
