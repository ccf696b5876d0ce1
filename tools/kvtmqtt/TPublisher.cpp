#include "TPublisher.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "CommandTopic.h"
#include "KVTSh.h"
#include "ReservedTopics.h"
#include "TAnswer.h"
#include "TClockStamp.h"
#include "TJsonWriter.h"
#include "TPayload.h"
#include "tools/common/NameMatch.h"
#include "tools/common/TDriverRegistry.h"
#include "tools/common/TValueRange.h"

namespace kvtmqtt {

namespace {

const char* DriverText(int32_t state) {
    return state == KVTSH_DRIVER_GONE ? "gone" : state == KVTSH_DRIVER_PRESENT ? "present" : "none";
}

}  // namespace

TPublisher::TPublisher(TPublishOptions options, IMqttOut& out, TMqttLog& log)
    : FOptions(std::move(options)), FOut(out), FLog(log), FRepeats(log) {
    if (const auto status = tools::TDriverRegistry::Find("KVTConnectStatus")) {
        FStatusId = status->Id;
    }
    if (const auto indikator = tools::TDriverRegistry::Find("KVTConnectIndikator")) {
        FIndikatorId = indikator->Id;
    }
    Collect();
}

bool TPublisher::IsOutput(const std::string& name) {
    // What the panel itself writes: the binary outputs and the relay request.
    return name.starts_with("DO_") || name == "KVTSetOutputRelay";
}

void TPublisher::Collect() {
    const std::vector<TVariable> variables = tools::TDriverRegistry::Variables();
    for (size_t i = FKnownCount; i < variables.size(); ++i) {
        if (tools::MatchesAny(FOptions.Publish, variables[i].Name)) {
            FById[variables[i].Id] = FTopics.size();
            FTopics.push_back({variables[i], FOptions.Prefix + "/" + variables[i].Name});
        }
    }
    FKnownCount = std::max(FKnownCount, variables.size());
}

// While the driver is gone the registry's link variables are a dead driver's last word.
int32_t TPublisher::Value(const TTopic& topic) const {
    const int32_t id = topic.Variable.Id;
    if (FDriver == KVTSH_DRIVER_GONE && (id == FStatusId || id == FIndikatorId)) {
        return 0;
    }
    return tools::TDriverRegistry::Read(id);
}

void TPublisher::OnConnected(TClock::time_point now) {
    FConnected = true;
    Collect();
    FOut.Subscribe(StatusTopic(), 1);
    FOut.Subscribe(FOptions.Prefix + "/" + std::string(InstanceLevel), 1);
    // With the sender's retain flag: a command left retained is refused and cleared at once.
    FOut.Subscribe(FOptions.Prefix + "/+/set", 1, true);
    FOut.Subscribe(FOptions.Prefix + "/" + std::string(UserLevel) + "/+/+/set", 1, true);
    if (FClaim == TClaim::Held) {
        Serve(now);  // ours before the broker went away; a rival that came meanwhile is heard
    } else if (FClaim == TClaim::Listening) {
        FClaimDue = now + FOptions.ClaimWait;
    }
    OnTick(now);
}

void TPublisher::Claim() {
    FOut.Publish(
        FOptions.Prefix + "/" + std::string(InstanceLevel),
        FOptions.Instance + (FOptions.InstanceText.empty() ? "" : " ") + FOptions.InstanceText, 1,
        true);
}

void TPublisher::Serve(TClock::time_point now) {
    FClaim = TClaim::Held;
    Claim();
    FNextClaim = now + ClaimPeriod;
    FNextClock = now;
    FOut.Publish(StatusTopic(), "online", 1, true);
    PublishDriver();
    if (FPanel != nullptr) {
        FPanel->OnConnected();
    }
    // The full state once per connection: a subscriber that came while we were away, or a
    // broker that lost its retained values, gets every value again.
    for (TTopic& topic : FTopics) {
        topic.Sent = false;
        topic.Pending = true;
        topic.Due = now;
    }
}

void TPublisher::GiveWay(const std::string& other) {
    FClaim = TClaim::GivenWay;
    FHeldBy = Printable(other);
    FLog.Line(FOptions.Prefix + " is held by another live publisher: " + FHeldBy);
}

void TPublisher::OnDisconnected() {
    FConnected = false;
    if (FPanel != nullptr) {
        FPanel->OnDisconnected();
    }
}

void TPublisher::OnChanged(const std::vector<int32_t>& ids, TClock::time_point now) {
    for (const int32_t id : ids) {
        auto found = FById.find(id);
        if (found == FById.end() && static_cast<size_t>(id) >= FKnownCount) {
            Collect();
            found = FById.find(id);
        }
        if (found == FById.end() || !FConnected || FClaim != TClaim::Held) {
            continue;  // not published, or sent in full once we serve again
        }
        TTopic& topic = FTopics[found->second];
        const int32_t value = Value(topic);
        if (!topic.Sent) {
            topic.Pending = true;
            topic.Due = now;
        } else if (value == topic.SentValue) {
            topic.Pending = false;
        } else if (topic.Variable.Kind == KVTSH_KIND_ANALOG && FOptions.Deadband > 0 &&
                   std::abs(value - topic.SentValue) < FOptions.Deadband) {
            topic.Pending = true;
            topic.Due = now + std::max<TClock::duration>(SettleTime, FOptions.MinInterval);
        } else if (now < topic.SentAt + FOptions.MinInterval) {
            topic.Pending = true;
            topic.Due = topic.SentAt + FOptions.MinInterval;
        } else if (FOut.CanSend()) {
            Send(topic, value, now);
        } else {
            topic.Pending = true;
            topic.Due = now;
        }
    }
    OnTick(now);
}

void TPublisher::WatchDriver(TClock::time_point now) {
    const int32_t state = KVTShDriverState();
    if (state < 0 || state == FDriver) {
        return;  // a lost file ends the program elsewhere
    }
    if (state == KVTSH_DRIVER_GONE) {
        FLog.Line("the registry's driver is gone: publishing the plant's link as down");
    } else if (FDriver == KVTSH_DRIVER_GONE) {
        FLog.Line("the registry's driver is back");
    }
    const bool wasGone = FDriver == KVTSH_DRIVER_GONE;
    FDriver = state;
    if (FConnected && FClaim == TClaim::Held) {
        PublishDriver();
    }
    if (wasGone != (state == KVTSH_DRIVER_GONE)) {
        for (TTopic& topic : FTopics) {
            if (topic.Variable.Id == FStatusId || topic.Variable.Id == FIndikatorId) {
                topic.Pending = true;
                topic.Due = now;
            }
        }
    }
}

void TPublisher::PublishDriver() {
    FOut.Publish(FOptions.Prefix + "/" + std::string(DriverLevel), DriverText(FDriver), 1, true);
}

void TPublisher::OnTick(TClock::time_point now) {
    FRepeats.Flush(now);
    WatchDriver(now);
    if (!FConnected) {
        return;
    }
    if (FClaim == TClaim::Listening && now >= FClaimDue) {
        Serve(now);
    }
    if (FClaim != TClaim::Held) {
        return;
    }
    if (now >= FNextClaim) {
        Claim();
        FNextClaim = now + ClaimPeriod;
    }
    if (now >= FNextClock && FOut.CanSend()) {
        // Never retained: a reading the broker kept would be old news to every newcomer.
        FOut.Publish(FOptions.Prefix + "/" + std::string(ClockLevel),
                     TClockStamp::At(FOptions.Instance, now).Text(), 0, false);
        FNextClock = now + ClockPeriod;
    }
    if (FPanel != nullptr) {
        FPanel->OnTick(now);  // only the holder of the prefix speaks for the plant
    }
    for (TTopic& topic : FTopics) {
        if (!topic.Pending || topic.Due > now) {
            continue;
        }
        if (!FOut.CanSend()) {
            return;  // still pending: the latest value goes out when there is room
        }
        const int32_t value = Value(topic);
        if (topic.Sent && value == topic.SentValue) {
            topic.Pending = false;
        } else {
            Send(topic, value, now);
        }
    }
}

void TPublisher::Send(TTopic& topic, int32_t value, TClock::time_point now) {
    // The link stays retained even with --no-retain: a mirror that comes late needs it.
    const bool link = topic.Variable.Id == FStatusId || topic.Variable.Id == FIndikatorId;
    FOut.Publish(topic.Topic, std::to_string(value), FOptions.Qos, FOptions.Retain || link);
    topic.Sent = true;
    topic.SentValue = value;
    topic.SentAt = now;
    topic.Pending = false;
}

void TPublisher::OnInstance(const std::string& payload, bool retained) {
    const std::string id = payload.substr(0, payload.find(' '));
    if (id == FOptions.Instance || retained) {
        return;  // our own, or a claim the broker kept: a live holder repeats it
    }
    if (FClaim == TClaim::Listening) {
        GiveWay(payload);
    } else if (FClaim == TClaim::Held) {
        // Two that claimed at once: the smaller id keeps the prefix, the other gives way.
        if (id < FOptions.Instance) {
            GiveWay(payload);
        } else {
            Claim();
        }
    }
}

void TPublisher::OnMessage(const std::string& topic, const std::string& payload, bool retained,
                           TClock::time_point now, const TResponseInfo& response) {
    if (topic == FOptions.Prefix + "/" + std::string(InstanceLevel)) {
        OnInstance(payload, retained);
        return;
    }
    if (topic == StatusTopic()) {
        if (FClaim == TClaim::Held && !retained && payload != "online") {
            // Another instance's last word (its last will): this plant is still served.
            FRepeats.Report(
                "status overwritten",
                "someone else said " + Printable(payload) + " on " + topic + "; said online again",
                now);
            FOut.Publish(StatusTopic(), "online", 1, true);
        }
        return;
    }
    const std::optional<TCommandTopic> command = ParseCommandTopic(topic, FOptions.Prefix);
    if (!command) {
        return;  // not a command topic of ours
    }
    OnCommand(topic, *command, payload, retained, now, response);
}

void TPublisher::OnCommand(const std::string& topic, const TCommandTopic& command,
                           const std::string& payload, bool retained, TClock::time_point now,
                           const TResponseInfo& response) {
    const std::string& name = command.Name;
    std::string replyTo;
    if (!response.Topic.empty()) {
        // Answers go only to the sender's own reply topics, which the broker lets nobody else
        // read, and never where a variable or a command lives. A plain /set names no sender.
        const std::string replies = ReplyTopics(FOptions.Prefix, command.Login);
        if (!command.Login.empty() && response.Topic.starts_with(replies) &&
            response.Topic.size() > replies.size()) {
            replyTo = response.Topic;
        } else {
            FRepeats.Report("response topic",
                            "no answer to " + Printable(response.Topic) + " for " +
                                Printable(topic) + ": answers go only below " +
                                (command.Login.empty() ? ReplyTopics(FOptions.Prefix, "LOGIN") +
                                                             " for PREFIX/$user/LOGIN/NAME/set"
                                                       : replies),
                            now);
        }
    }
    const auto refuse = [&](const std::string& cause, const std::string& reason) {
        Refuse(cause, topic, command, payload, reason, replyTo, response, now);
    };
    if (retained) {
        if (payload.empty()) {
            return;  // the broker's copy being cleared, ours or someone else's
        }
        // A retained command would be carried out again at every reconnect, and handed to
        // every newcomer: refused, and cleared from the broker.
        refuse("retained", "a retained command is not carried out");
        FOut.Publish(topic, "", 1, true);
        return;
    }
    if (FClaim != TClaim::Held) {
        refuse("not serving", "this publisher does not serve " + FOptions.Prefix);
        return;
    }
    if (response.Deadline) {
        if (const auto refusal = DeadlineRefusal(*response.Deadline, now)) {
            refuse(refusal->Cause, refusal->Reason);
            return;
        }
    }
    if (!tools::MatchesAny(FOptions.Writable, name)) {
        refuse("not writable", Printable(name) + " is not writable");
        return;
    }
    const std::optional<TVariable> variable = tools::TDriverRegistry::Find(name);
    if (!variable) {
        refuse("no variable", "the registry has no variable " + Printable(name));
        return;
    }
    const tools::TValueRange range = tools::TValueRange::Of(variable->Kind);
    const TPayloadValue parsed = ParseValue(payload, range.Min, range.Max);
    if (parsed.Status != TPayloadStatus::Ok) {
        refuse("payload " + std::to_string(static_cast<int>(parsed.Status)),
               Reason(parsed, payload, range.Min, range.Max));
        return;
    }
    // With the panel's files, the panel's own tuning switches decide, as they do for its lamps.
    const std::optional<bool> outputWrites =
        FPanel != nullptr ? FPanel->OutputWritesAllowed() : FOptions.OutputWritesAllowed;
    if (IsOutput(name) && outputWrites && !*outputWrites) {
        refuse("writes off", "writes are switched off by the tuning file");
        return;
    }
    if (FDriver == KVTSH_DRIVER_GONE) {
        // Nobody would carry it to the plant.
        refuse("driver gone", "the registry's driver is gone");
        return;
    }
    const int32_t written = tools::TDriverRegistry::Write(variable->Id, parsed.Value);
    if (written != 0) {
        refuse("registry",
               std::string("the registry refused the write: ") + KVTShStrError(written));
        return;
    }
    FLog.Line("set " + name + "=" + std::to_string(parsed.Value) +
              (command.Login.empty() ? "" : " by " + Printable(command.Login)) + " from " +
              Printable(topic));
    Record(command, payload, "");
    Answer(replyTo, response, name, "");
}

std::optional<TPublisher::TRefusal> TPublisher::DeadlineRefusal(const std::string& deadline,
                                                                TClock::time_point now) const {
    const std::optional<TClockStamp> stamp = TClockStamp::Parse(deadline);
    if (!stamp) {
        return TRefusal{"deadline malformed",
                        "malformed deadline " + Printable(deadline) + " (not \"INSTANCE MS\")"};
    }
    if (stamp->Instance != FOptions.Instance) {
        return TRefusal{"deadline instance",
                        "meant for another run of the publisher (deadline of " +
                            Printable(stamp->Instance) + ", this is " + FOptions.Instance + ")"};
    }
    // At the deadline itself the sender may already have given up: only before it counts.
    const int64_t late = TClockStamp::At(FOptions.Instance, now).Ms - stamp->Ms;
    if (late >= 0) {
        return TRefusal{"deadline passed",
                        "too late: " + std::to_string(late) + " ms past its deadline"};
    }
    return std::nullopt;
}

void TPublisher::Refuse(const std::string& cause, const std::string& topic,
                        const TCommandTopic& command, const std::string& payload,
                        const std::string& reason, const std::string& replyTo,
                        const TResponseInfo& response, TClock::time_point now) {
    FRepeats.Report(cause, command.Name, "refused " + Printable(topic) + ": " + reason, now);
    Record(command, payload, reason);
    Answer(replyTo, response, command.Name, reason);
}

void TPublisher::Answer(const std::string& replyTo, const TResponseInfo& response,
                        const std::string& name, const std::string& reason) {
    if (replyTo.empty()) {
        return;
    }
    FOut.Publish(replyTo, TAnswer{name, reason.empty(), reason}.Text(), 1, false,
                 TResponseInfo{"", response.Correlation});
}

void TPublisher::Record(const TCommandTopic& command, const std::string& payload,
                        const std::string& reason) {
    if (FClaim != TClaim::Held) {
        return;  // only the holder of the prefix speaks for the plant
    }
    TJsonWriter json;
    json.BeginObject().Key("var").String(command.Name);
    // The value asked for, when the payload is a number at all.
    const TPayloadValue value = ParseValue(payload, INT32_MIN, INT32_MAX);
    if (value.Status == TPayloadStatus::Ok) {
        json.Key("value").Integer(value.Value);
    }
    json.Key("login").String(command.Login).Key("ok").Boolean(reason.empty());
    if (!reason.empty()) {
        json.Key("reason").String(reason);
    }
    // Not retained: a record is news once, and every one of them counts.
    FOut.Publish(FOptions.Prefix + "/" + std::string(WritesLevel), json.EndObject().Text(), 1,
                 false);
}

void TPublisher::OnStop() {
    if (FConnected && FClaim == TClaim::Held) {
        FOut.Publish(StatusTopic(), "offline", 1, true);
    }
    FClaim = TClaim::Stopped;  // our own "offline" comes back to us, and no command is served
}

}  // namespace kvtmqtt
