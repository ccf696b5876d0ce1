#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "CommandTopic.h"
#include "IMqttOut.h"
#include "TMqttBridge.h"
#include "TMqttLog.h"
#include "TPanelTopics.h"
#include "tools/common/TRepeatLog.h"
#include "tools/common/TVariable.h"

namespace kvtmqtt {

using tools::TVariable;

struct TPublishOptions {
    std::string Prefix;                     // topics are PREFIX/NAME
    std::vector<std::string> Publish{"*"};  // globs of the published variables
    std::vector<std::string> Writable;      // globs of the variables /set may write
    int Qos = 1;
    bool Retain = true;
    int32_t Deadband = 0;                      // counts, analog variables only
    std::chrono::milliseconds MinInterval{0};  // per topic
    // Writes of outputs allowed by the tuning file; unset when no tuning file was given.
    std::optional<bool> OutputWritesAllowed;
    // This run's identity on PREFIX/$instance: a random id first, then who it is for people.
    std::string Instance = "0";
    std::string InstanceText;
    // At its first connect the publisher listens this long for another live holder of the
    // prefix before it says anything; longer than ClaimPeriod, so a live holder is heard.
    std::chrono::milliseconds ClaimWait{2500};
};

// A holder of a prefix repeats its claim this often, so a newcomer tells it from a claim the
// broker kept for a publisher that is long gone.
constexpr std::chrono::milliseconds ClaimPeriod{1000};

// The holder of a prefix publishes its clock this often on PREFIX/$clock, so that a
// sender can give its command a deadline in this clock.
constexpr std::chrono::milliseconds ClockPeriod{250};

// A value held back by the deadband is sent once it has stayed unchanged this long (or the
// minimum interval, when that is longer), so subscribers always end with the true value.
constexpr std::chrono::milliseconds SettleTime{1000};

// Publishes the registry: PREFIX/status, every matching variable on change and in full on each
// connect, and carries out PREFIX/NAME/set and PREFIX/$user/LOGIN/NAME/set commands within the
// rules, answering those of a login that name a response topic below its own
// PREFIX/$user/LOGIN/$reply/ and recording each on PREFIX/$writes; a command whose deadline has
// passed is refused, so
// one held up on the way is never carried out after its sender gave up on it. While the registry's
// driver is gone it publishes the link as down. It serves a prefix only when no other live
// publisher holds it.
class TPublisher : public TMqttBridge {
  public:
    TPublisher(TPublishOptions options, IMqttOut& out, TMqttLog& log);

    void OnConnected(TClock::time_point now) override;
    void OnDisconnected() override;
    using TMqttBridge::OnMessage;
    void OnMessage(const std::string& topic, const std::string& payload, bool retained,
                   TClock::time_point now, const TResponseInfo& response) override;
    void OnChanged(const std::vector<int32_t>& ids, TClock::time_point now) override;
    void OnTick(TClock::time_point now) override;
    void OnStop() override;

    // The panel's rack and analog texts, published beside the variables; with it, the panel's
    // tuning file decides the writes of outputs.
    void AttachPanel(TPanelTopics* panel) { FPanel = panel; }

    std::string StatusTopic() const { return FOptions.Prefix + "/status"; }
    static bool IsOutput(const std::string& name);
    // Who else holds the prefix, once this publisher has given way to it; empty until then.
    const std::string& HeldBy() const { return FHeldBy; }

  private:
    struct TTopic {
        TVariable Variable;
        std::string Topic;
        bool Sent = false;  // since the last connect
        int32_t SentValue = 0;
        TClock::time_point SentAt{};
        bool Pending = false;
        TClock::time_point Due{};
    };

    enum class TClaim { Listening, Held, GivenWay, Stopped };

    void Collect();
    int32_t Value(const TTopic& topic) const;
    void Send(TTopic& topic, int32_t value, TClock::time_point now);
    void Serve(TClock::time_point now);
    void Claim();
    void GiveWay(const std::string& other);
    void WatchDriver(TClock::time_point now);
    void PublishDriver();
    void OnInstance(const std::string& payload, bool retained);
    struct TRefusal {
        std::string Cause;  // what repeats are counted by
        std::string Reason;
    };
    // Why a command's deadline forbids carrying it out at `now`; none when it does not.
    std::optional<TRefusal> DeadlineRefusal(const std::string& deadline,
                                            TClock::time_point now) const;
    void OnCommand(const std::string& topic, const TCommandTopic& command,
                   const std::string& payload, bool retained, TClock::time_point now,
                   const TResponseInfo& response);
    // One refusal: logged (repeats counted per `cause`), recorded and answered when asked for.
    void Refuse(const std::string& cause, const std::string& topic, const TCommandTopic& command,
                const std::string& payload, const std::string& reason, const std::string& replyTo,
                const TResponseInfo& response, TClock::time_point now);
    void Answer(const std::string& replyTo, const TResponseInfo& response, const std::string& name,
                const std::string& reason);
    // PREFIX/$writes: who asked for what, and whether it was carried out (`reason` empty).
    void Record(const TCommandTopic& command, const std::string& payload,
                const std::string& reason);

    TPublishOptions FOptions;
    IMqttOut& FOut;
    TMqttLog& FLog;
    bool FConnected = false;
    std::vector<TTopic> FTopics;
    std::unordered_map<int32_t, size_t> FById;
    size_t FKnownCount = 0;
    tools::TRepeatLog FRepeats;
    TClaim FClaim = TClaim::Listening;
    TClock::time_point FClaimDue{};
    TClock::time_point FNextClaim{};
    TClock::time_point FNextClock{};
    std::string FHeldBy;
    std::optional<int32_t> FStatusId;
    std::optional<int32_t> FIndikatorId;
    int32_t FDriver = -1;  // KVTSH_DRIVER_*, -1 before the first look
    TPanelTopics* FPanel = nullptr;
};

}  // namespace kvtmqtt
