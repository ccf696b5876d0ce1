#pragma once

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "IMqttOut.h"
#include "TMqttBridge.h"
#include "TMqttLog.h"
#include "TRegistryView.h"

namespace kvtmqtt {

struct TMirrorOptions {
    std::string RemotePrefix;  // the other machine's PREFIX
    int Qos = 1;
    // A forwarded write the remote side has not confirmed within this time is undone here.
    std::chrono::milliseconds AnswerTime{1000};
};

// Keeps the local registry a copy of another machine's published registry. The link variables
// say whether the copy is live: KVTConnectStatus is 1 only while the broker is reached, the
// remote side is online and its own link is up. A local write (an operator's click) is not
// kept: it goes to the remote side as PREFIX/NAME/set, and the copy shows what that side
// then publishes. Values received from the remote side are never sent back.
class TMirror : public TMqttBridge {
  public:
    TMirror(TMirrorOptions options, IMqttOut& out, TMqttLog& log);

    void OnConnected(TClock::time_point now) override;
    void OnDisconnected() override;
    void OnMessage(const std::string& topic, const std::string& payload, bool retained,
                   TClock::time_point now) override;
    void OnChanged(const std::vector<int32_t>& ids, TClock::time_point now) override;
    void OnTick(TClock::time_point now) override;
    void OnStop() override;

    bool LinkUp() const;

  private:
    const TVariable* VariableOf(int32_t id);
    void Store(const TVariable& variable, int32_t value);
    void Restore(const TVariable& variable, const std::string& why);
    void UpdateLink();

    TMirrorOptions FOptions;
    IMqttOut& FOut;
    TMqttLog& FLog;
    std::vector<TVariable> FVariables;
    std::vector<int32_t> FKnown;  // what the local registry holds, as far as this mirror knows
    std::unordered_map<int32_t, int32_t> FRemote;               // last value received per variable
    std::unordered_map<int32_t, TClock::time_point> FAwaiting;  // forwarded, answer due by
    std::optional<TVariable> FStatus;
    std::optional<TVariable> FIndikator;
    bool FBroker = false;
    bool FRemoteOnline = false;
    std::optional<int32_t> FRemoteStatus;
    int32_t FRemoteIndikator = 0;
    bool FLinkShown = false;
    std::string FLinkReason;
    std::set<std::string> FUnknownNames;  // logged once each
};

}  // namespace kvtmqtt
