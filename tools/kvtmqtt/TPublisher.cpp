#include "TPublisher.h"

#include <fnmatch.h>

#include <algorithm>
#include <cstdlib>

#include "KVTSh.h"
#include "TPayload.h"

namespace kvtmqtt {

bool MatchesAny(const std::vector<std::string>& globs, const std::string& name) {
    return std::any_of(globs.begin(), globs.end(), [&](const std::string& glob) {
        return ::fnmatch(glob.c_str(), name.c_str(), 0) == 0;
    });
}

TPublisher::TPublisher(TPublishOptions options, IMqttOut& out, TLog& log)
    : FOptions(std::move(options)), FOut(out), FLog(log) {
    Collect();
}

bool TPublisher::IsOutput(const std::string& name) {
    // What the panel itself writes: the binary outputs and the relay request.
    return name.starts_with("DO_") || name == "KVTSetOutputRelay";
}

void TPublisher::Collect() {
    const std::vector<TVariable> variables = TRegistryView::Variables();
    for (size_t i = FKnownCount; i < variables.size(); ++i) {
        if (MatchesAny(FOptions.Publish, variables[i].Name)) {
            FById[variables[i].Id] = FTopics.size();
            FTopics.push_back({variables[i], FOptions.Prefix + "/" + variables[i].Name});
        }
    }
    FKnownCount = std::max(FKnownCount, variables.size());
}

void TPublisher::OnConnected(TClock::time_point now) {
    FConnected = true;
    Collect();
    FOut.Publish(StatusTopic(), "online", 1, true);
    FOut.Subscribe(FOptions.Prefix + "/+/set", 1);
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
    OnTick(now);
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
        if (found == FById.end() || !FConnected) {
            continue;  // not published, or sent in full at the next connect
        }
        TTopic& topic = FTopics[found->second];
        const int32_t value = TRegistryView::Read(id);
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

void TPublisher::OnTick(TClock::time_point now) {
    if (FPanel != nullptr) {
        FPanel->OnTick(now);
    }
    if (!FConnected) {
        return;
    }
    for (TTopic& topic : FTopics) {
        if (!topic.Pending || topic.Due > now) {
            continue;
        }
        if (!FOut.CanSend()) {
            return;  // still pending: the latest value goes out when there is room
        }
        const int32_t value = TRegistryView::Read(topic.Variable.Id);
        if (topic.Sent && value == topic.SentValue) {
            topic.Pending = false;
        } else {
            Send(topic, value, now);
        }
    }
}

void TPublisher::Send(TTopic& topic, int32_t value, TClock::time_point now) {
    FOut.Publish(topic.Topic, std::to_string(value), FOptions.Qos, FOptions.Retain);
    topic.Sent = true;
    topic.SentValue = value;
    topic.SentAt = now;
    topic.Pending = false;
}

void TPublisher::Refuse(const std::string& topic, const std::string& reason) {
    FLog.Line("refused " + Printable(topic) + ": " + reason);
}

void TPublisher::OnMessage(const std::string& topic, const std::string& payload, bool retained,
                           TClock::time_point) {
    const std::string name(NameOf(topic, FOptions.Prefix, "/set"));
    if (name.empty()) {
        return;  // not a command topic of ours
    }
    if (retained) {
        // A retained command would be carried out again at every reconnect.
        Refuse(topic, "a retained command is not carried out");
        return;
    }
    if (!MatchesAny(FOptions.Writable, name)) {
        Refuse(topic, Printable(name) + " is not writable");
        return;
    }
    const std::optional<TVariable> variable = TRegistryView::Find(name);
    if (!variable) {
        Refuse(topic, "the registry has no variable " + Printable(name));
        return;
    }
    const TRegistryView::TRange range = TRegistryView::Range(variable->Kind);
    const TPayloadValue parsed = ParseValue(payload, range.Min, range.Max);
    if (parsed.Status != TPayloadStatus::Ok) {
        Refuse(topic, Reason(parsed, payload, range.Min, range.Max));
        return;
    }
    const std::optional<bool> outputWrites =
        FPanel != nullptr ? FPanel->OutputWritesAllowed() : FOptions.OutputWritesAllowed;
    if (IsOutput(name) && outputWrites && !*outputWrites) {
        Refuse(topic, "writes are switched off by the tuning file");
        return;
    }
    const int32_t written = TRegistryView::Write(*variable, parsed.Value);
    if (written != 0) {
        FLog.Line("cannot carry out " + topic + ": " + KVTShStrError(written));
        return;
    }
    FLog.Line("set " + name + "=" + std::to_string(parsed.Value) + " from " + topic);
}

void TPublisher::OnStop() {
    if (FConnected) {
        FOut.Publish(StatusTopic(), "offline", 1, true);
    }
}

}  // namespace kvtmqtt
