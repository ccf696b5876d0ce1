#include "TMirror.h"

#include "TPayload.h"
#include "tools/common/LinkOrder.h"

namespace kvtmqtt {

namespace {

// Unknown names are logged once each, up to this many, so a remote side with a larger
// registry cannot fill the log.
constexpr size_t UnknownNamesLogged = 100;

}  // namespace

TMirror::TMirror(TMirrorOptions options, IMqttOut& out, TMqttLog& log)
    : FOptions(std::move(options)), FOut(out), FLog(log) {
    FVariables = TRegistryView::Variables();
    FKnown.resize(FVariables.size());
    for (const TVariable& variable : FVariables) {
        FKnown[variable.Id] = TRegistryView::Read(variable.Id);
    }
    FStatus = TRegistryView::Find("KVTConnectStatus");
    FIndikator = TRegistryView::Find("KVTConnectIndikator");
    FLinkShown = true;  // forces the first report
    UpdateLink();
}

const TVariable* TMirror::VariableOf(int32_t id) {
    if (id < 0) {
        return nullptr;
    }
    if (static_cast<size_t>(id) >= FVariables.size()) {
        FVariables = TRegistryView::Variables();
        const size_t known = FKnown.size();
        FKnown.resize(FVariables.size());
        for (size_t i = known; i < FKnown.size(); ++i) {
            FKnown[i] = TRegistryView::Read(static_cast<int32_t>(i));
        }
    }
    return static_cast<size_t>(id) < FVariables.size() ? &FVariables[id] : nullptr;
}

bool TMirror::LinkUp() const {
    return FBroker && FRemoteOnline && FRemoteStatus.value_or(0) != 0;
}

void TMirror::Store(const TVariable& variable, int32_t value) {
    if (VariableOf(variable.Id) == nullptr) {
        return;
    }
    FKnown[variable.Id] = value;
    if (TRegistryView::Read(variable.Id) != value) {
        TRegistryView::Write(variable, value);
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
    std::string reason = !FBroker                     ? "the broker is not reached"
                         : !FRemoteOnline             ? FOptions.RemotePrefix + " is not online"
                         : !FRemoteStatus.value_or(0) ? FOptions.RemotePrefix + "'s link is down"
                                                      : "";
    if (up != FLinkShown || reason != FLinkReason) {
        FLog.Line(up ? "link up: mirroring " + FOptions.RemotePrefix : "link down: " + reason);
        FLinkShown = up;
        FLinkReason = reason;
    }
}

void TMirror::OnConnected(TClock::time_point) {
    FBroker = true;
    FRemoteOnline = false;  // until the retained availability arrives
    FOut.Subscribe(FOptions.RemotePrefix + "/+", FOptions.Qos);
    UpdateLink();
}

void TMirror::OnDisconnected() {
    FBroker = false;
    FRemoteOnline = false;
    FRemoteStatus.reset();
    UpdateLink();
}

void TMirror::OnMessage(const std::string& topic, const std::string& payload, bool,
                        TClock::time_point) {
    if (topic == FOptions.RemotePrefix + "/status") {
        FRemoteOnline = payload == "online";
        UpdateLink();
        return;
    }
    const std::string name(NameOf(topic, FOptions.RemotePrefix, ""));
    if (name.empty()) {
        return;
    }
    const std::optional<TVariable> variable = TRegistryView::Find(name);
    if (!variable) {
        if (FUnknownNames.size() < UnknownNamesLogged && FUnknownNames.insert(name).second) {
            FLog.Line("ignored " + Printable(topic) + ": the registry has no variable " +
                      Printable(name));
        }
        return;
    }
    const TRegistryView::TRange range = TRegistryView::Range(variable->Kind);
    const TPayloadValue parsed = ParseValue(payload, range.Min, range.Max);
    if (parsed.Status != TPayloadStatus::Ok) {
        FLog.Line("ignored " + Printable(topic) + ": " +
                  Reason(parsed, payload, range.Min, range.Max));
        return;
    }
    if (FStatus && variable->Id == FStatus->Id) {
        FRemoteStatus = parsed.Value;
        UpdateLink();
        return;
    }
    if (FIndikator && variable->Id == FIndikator->Id) {
        FRemoteIndikator = parsed.Value;
        if (LinkUp()) {
            Store(*FIndikator, parsed.Value);
        }
        return;
    }
    FRemote[variable->Id] = parsed.Value;
    FAwaiting.erase(variable->Id);
    Store(*variable, parsed.Value);
}

void TMirror::Restore(const TVariable& variable, const std::string& why) {
    const int32_t value = TRegistryView::Read(variable.Id);
    const auto remote = FRemote.find(variable.Id);
    const int32_t back = remote != FRemote.end() ? remote->second : FKnown[variable.Id];
    FLog.Line(variable.Name + "=" + std::to_string(value) + " " + why + ": restored " +
              std::to_string(back));
    FKnown[variable.Id] = back;
    TRegistryView::Write(variable, back);
}

void TMirror::OnChanged(const std::vector<int32_t>& ids, TClock::time_point now) {
    for (const int32_t id : ids) {
        const TVariable* variable = VariableOf(id);
        if (variable == nullptr) {
            continue;
        }
        const int32_t value = TRegistryView::Read(id);
        if (value == FKnown[id]) {
            continue;  // our own write, or nothing new
        }
        if ((FStatus && id == FStatus->Id) || (FIndikator && id == FIndikator->Id)) {
            Store(*variable, FKnown[id]);  // the link variables are this mirror's to keep
            continue;
        }
        if (!LinkUp() || !FOut.CanSend()) {
            // Not kept, and not queued: a command carried out later could surprise everyone.
            Restore(*variable, "written while the link is down");
            continue;
        }
        FKnown[id] = value;
        FOut.Publish(FOptions.RemotePrefix + "/" + variable->Name + "/set", std::to_string(value),
                     FOptions.Qos, false);
        FAwaiting[id] = now + FOptions.AnswerTime;
        FLog.Line("forwarded " + variable->Name + "=" + std::to_string(value) + " to " +
                  FOptions.RemotePrefix);
    }
    OnTick(now);
}

void TMirror::OnTick(TClock::time_point now) {
    for (auto it = FAwaiting.begin(); it != FAwaiting.end();) {
        if (it->second > now) {
            ++it;
            continue;
        }
        const int32_t id = it->first;
        it = FAwaiting.erase(it);
        const TVariable* variable = VariableOf(id);
        if (variable != nullptr && FRemote.contains(id) && TRegistryView::Read(id) != FRemote[id]) {
            Restore(*variable, "not confirmed by " + FOptions.RemotePrefix);
        }
    }
}

void TMirror::OnStop() {
    FBroker = false;
    FRemoteOnline = false;
    UpdateLink();
}

}  // namespace kvtmqtt
