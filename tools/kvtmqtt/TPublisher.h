#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "IMqttOut.h"
#include "TBridge.h"
#include "TLog.h"
#include "TPanelTopics.h"
#include "TRegistryView.h"

namespace kvtmqtt {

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
};

// A value held back by the deadband is sent once it has stayed unchanged this long (or the
// minimum interval, when that is longer), so subscribers always end with the true value.
constexpr std::chrono::milliseconds SettleTime{1000};

// Publishes the registry: PREFIX/status, every matching variable on change and in full on each
// connect, and carries out PREFIX/NAME/set commands within the rules.
class TPublisher : public TBridge {
  public:
    TPublisher(TPublishOptions options, IMqttOut& out, TLog& log);

    void OnConnected(TClock::time_point now) override;
    void OnDisconnected() override;
    void OnMessage(const std::string& topic, const std::string& payload, bool retained,
                   TClock::time_point now) override;
    void OnChanged(const std::vector<int32_t>& ids, TClock::time_point now) override;
    void OnTick(TClock::time_point now) override;
    void OnStop() override;

    // The panel's rack and analog texts, published beside the variables; with it, the panel's
    // tuning file decides the writes of outputs.
    void AttachPanel(TPanelTopics* panel) { FPanel = panel; }

    std::string StatusTopic() const { return FOptions.Prefix + "/status"; }
    static bool IsOutput(const std::string& name);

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

    void Collect();
    void Send(TTopic& topic, int32_t value, TClock::time_point now);
    void Refuse(const std::string& topic, const std::string& reason);

    TPublishOptions FOptions;
    IMqttOut& FOut;
    TLog& FLog;
    bool FConnected = false;
    std::vector<TTopic> FTopics;
    std::unordered_map<int32_t, size_t> FById;
    size_t FKnownCount = 0;
    TPanelTopics* FPanel = nullptr;
};

bool MatchesAny(const std::vector<std::string>& globs, const std::string& name);

}  // namespace kvtmqtt
