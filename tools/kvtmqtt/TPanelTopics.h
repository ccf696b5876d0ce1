#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "IMqttOut.h"
#include "TAnalogTexts.h"
#include "TMqttBridge.h"
#include "TMqttLog.h"
#include "TPanelConfig.h"

namespace kvtmqtt {

struct TPanelTopicOptions {
    std::string IniFile;  // the panel's program INI
    std::string Prefix;
    std::vector<std::string> Writable;  // the bridge's --writable globs
    int Qos = 1;
};

// What the panel shows, beside the variables, for viewers that have no panel: the rack's
// description on PREFIX/$rack, each analog channel's display text on PREFIX/AI_nn/text (sent when
// it changes) and each analog module's eight texts as one JSON array on PREFIX/$texts/M (at most
// every 100 ms, when one of them changed), all retained. The panel's files are looked at once a
// second. Called by the publisher under its lock.
class TPanelTopics {
  public:
    TPanelTopics(TPanelTopicOptions options, IMqttOut& out, TMqttLog& log);

    // The analog passes on their own thread (tests drive Texts().Pass() instead).
    void StartPasses() { FTexts.Start(); }

    void OnConnected();
    void OnDisconnected() { FConnected = false; }
    void OnTick(TClock::time_point now);

    // Whether the panel's tuning file lets outputs be written.
    bool OutputWritesAllowed() const { return FConfig.Switches().WritesAllowed(); }
    TAnalogTexts& Texts() { return FTexts; }

  private:
    void Reconfigure();
    // False while the connection has no room; what was not sent goes out later.
    bool SendModuleTexts(const TAnalogTexts::TTexts& texts, TClock::time_point now);

    TPanelTopicOptions FOptions;
    IMqttOut& FOut;
    TPanelConfig FConfig;
    TAnalogTexts FTexts;
    bool FConnected = false;
    TClock::time_point FNextCheck{};
    std::string FDescription;  // empty until a base file was read
    bool FDescriptionSent = false;
    TAnalogTexts::TTexts FSentTexts;
    std::array<std::string, iod_u::AnalogModuleLimit> FSentModuleTexts;  // "" when not sent
    TClock::time_point FNextModuleTexts{};
};

}  // namespace kvtmqtt
