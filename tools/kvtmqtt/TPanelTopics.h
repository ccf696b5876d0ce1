#pragma once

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
// description on PREFIX/$rack and each analog channel's display text on PREFIX/AI_nn/text, both
// retained. The panel's files are looked at once a second; the texts are sent when they change.
// Called by the publisher under its lock.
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

    TPanelTopicOptions FOptions;
    IMqttOut& FOut;
    TPanelConfig FConfig;
    TAnalogTexts FTexts;
    bool FConnected = false;
    TClock::time_point FNextCheck{};
    std::string FDescription;  // empty until a base file was read
    bool FDescriptionSent = false;
    TAnalogTexts::TTexts FSentTexts;
};

}  // namespace kvtmqtt
