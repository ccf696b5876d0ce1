#pragma once

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "IMqttOut.h"
#include "TClockStamp.h"
#include "TMqttBridge.h"
#include "TMqttLog.h"
#include "tools/common/TRepeatLog.h"
#include "tools/common/TVariable.h"

namespace kvtmqtt {

using tools::TVariable;

struct TMirrorOptions {
    std::string RemotePrefix;  // the other machine's PREFIX
    int Qos = 1;
    // A forwarded write the remote side has not confirmed within this time is undone here.
    std::chrono::milliseconds AnswerTime{1000};
    // The copy is live only while the remote link indicator changed within this time.
    std::chrono::milliseconds StaleAfter{3000};
    // The broker login whose command topics (REMOTE_PREFIX/$user/LOGIN/NAME/set) this mirror
    // uses and whose reply topics only it reads; empty: plain /set, with no answers.
    std::string Login;
    // This run's level below REMOTE_PREFIX/$user/LOGIN/$reply/: random, so no other run of the
    // same login takes its answers for its own.
    std::string ReplyToken = "mirror";
    // Two turns further apart than this mean the mirror itself was stopped or hung: the copy goes
    // down at once. No longer than AnswerTime, so that a local write that waited longer than that
    // is caught by it and never sent.
    std::chrono::milliseconds StallAfter{1000};
};

// Keeps the local registry a copy of another machine's published registry. The link variables
// say whether the copy is live: KVTConnectStatus is 1 only while the broker is reached, the
// remote side is online, its driver is not gone, its own link is up and its link indicator
// changed within StaleAfter (since the last connect: retained values alone are not life).
// A local write (an operator's click) is not kept: it goes to the remote side as
// PREFIX/NAME/set, and the copy shows what that side then publishes; a write neither confirmed
// nor accepted within AnswerTime, or refused, is undone. Each command carries a deadline in the
// remote publisher's clock no later than that undo, so the plant never carries it out after the
// copy gave it up; without the remote clock a write is undone at once. An answer counts only
// when it carries the random correlation of a write still awaited and names that write's
// variable. Values received are never sent back. Every call first looks at the time since the
// call before (on the clock since boot): after a stall the copy goes down before anything else,
// and the writes made during it are undone, not sent.
class TMirror : public TMqttBridge {
  public:
    TMirror(TMirrorOptions options, IMqttOut& out, TMqttLog& log);

    void OnConnected(TClock::time_point now) override;
    void OnDisconnected() override;
    using TMqttBridge::OnMessage;
    void OnMessage(const std::string& topic, const std::string& payload, bool retained,
                   TClock::time_point now, const TResponseInfo& response) override;
    void OnChanged(const std::vector<int32_t>& ids, TClock::time_point now) override;
    void OnTick(TClock::time_point now) override;
    void OnStop() override;

    bool LinkUp() const;

  private:
    const TVariable* VariableOf(int32_t id);
    void Store(const TVariable& variable, int32_t value);
    // Writes the local copy; false (logged, then counted) when the registry refused.
    bool Written(const TVariable& variable, int32_t value);
    void Restore(const TVariable& variable, const std::string& why, int32_t before);
    void UpdateLink();
    void OnIndikator(int32_t value, TClock::time_point now);
    void OnAnswer(const std::string& payload, const TResponseInfo& response);
    std::string ReplyTopic() const;
    // The start of every call: notices a stall since the call before.
    void Turn(TClock::time_point now);
    void OnClock(const std::string& payload, TClock::time_point now);
    // The latest moment, in the remote publisher's clock, at which a command sent at `now` may
    // still be carried out; none without a reading of the clock of the publisher holding the
    // prefix.
    std::optional<TClockStamp> Deadline(TClock::time_point now) const;

    TMirrorOptions FOptions;
    IMqttOut& FOut;
    TMqttLog& FLog;
    std::vector<TVariable> FVariables;
    std::vector<int32_t> FKnown;  // what the local registry holds, as far as this mirror knows
    std::unordered_map<int32_t, int32_t> FRemote;  // last value received per variable
    struct TAwaiting {
        TClock::time_point Due;
        int32_t Before = 0;       // what the copy held before the first unconfirmed write
        std::string Correlation;  // random bytes of the latest request
    };
    std::unordered_map<int32_t, TAwaiting> FAwaiting;  // forwarded, not yet confirmed
    std::optional<TVariable> FStatus;
    std::optional<TVariable> FIndikator;
    bool FBroker = false;
    bool FRemoteOnline = false;
    std::optional<int32_t> FRemoteStatus;
    int32_t FRemoteIndikator = 0;
    bool FRemoteDriverGone = false;
    std::string FRemoteInstance;  // the id on REMOTE_PREFIX/$instance
    struct TClockReading {
        TClockStamp Stamp;
        TClock::time_point Received;  // in this mirror's steady clock
    };
    std::optional<TClockReading> FRemoteClock;
    std::optional<int32_t> FLastIndikator;  // received since the last connect
    std::optional<TClock::time_point> FIndikatorChanged;
    std::optional<int64_t> FLastTurn;  // ms on the clock since boot
    TClock::time_point FBlinksFrom{};  // an indicator change counts from then on
    std::string FStall;  // why the copy is down after a stall, until the indicator blinks again
    std::optional<std::string> FStalledWrites;  // the same, until the stall's writes are undone
    TClock::time_point FStalledAt{};            // when the stall was noticed
    bool FLinkShown = false;
    std::string FLinkReason;
    std::set<std::string> FUnknownNames;  // logged once each
    tools::TRepeatLog FRepeats;
    // The latest time an event brought, for the refusals of calls that are given none.
    TClock::time_point FNow{};
};

}  // namespace kvtmqtt
