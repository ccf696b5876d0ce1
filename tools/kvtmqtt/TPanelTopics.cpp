#include "TPanelTopics.h"

#include "KVTSh.h"
#include "RackDescription.h"

namespace kvtmqtt {

namespace {

// Looked at no more often: a stat of five files per second costs nothing and a saved file
// reaches viewers within about a second.
constexpr std::chrono::seconds CheckInterval{1};

}  // namespace

TPanelTopics::TPanelTopics(TPanelTopicOptions options, IMqttOut& out, TMqttLog& log)
    : FOptions(std::move(options)),
      FOut(out),
      FConfig(FOptions.IniFile, log),
      FTexts(KVTShGetIdentVarName("AI_00")) {
    Reconfigure();
}

void TPanelTopics::Reconfigure() {
    const TPanelConfig::TChanges changes = FConfig.Check();
    if (!changes.Rack && !changes.Calibration) {
        return;
    }
    const std::optional<iod_u::TBaseFile>& base = FConfig.Base();
    if (changes.Rack && base) {
        std::string description = RackDescription(
            {*base, FConfig.LinkTitle(), FConfig.Switches().WritesAllowed(), FOptions.Writable});
        if (description != FDescription) {
            FDescription = std::move(description);
            FDescriptionSent = false;
        }
    }
    const int channels = base ? base->Plan.Analogs * iod_u::AnalogModuleChannelCount : 0;
    FTexts.Configure(channels, FConfig.Calibration());
}

void TPanelTopics::OnConnected() {
    FConnected = true;
    FDescriptionSent = false;
    FSentTexts = {};
}

void TPanelTopics::OnTick(TClock::time_point now) {
    if (now >= FNextCheck) {
        FNextCheck = now + CheckInterval;
        Reconfigure();
    }
    if (!FConnected) {
        return;
    }
    if (!FDescriptionSent && !FDescription.empty()) {
        if (!FOut.CanSend()) {
            return;
        }
        FOut.Publish(FOptions.Prefix + "/" + RackTopic, FDescription, FOptions.Qos, true);
        FDescriptionSent = true;
    }
    const TAnalogTexts::TTexts texts = FTexts.Texts();
    for (size_t n = 0; n < texts.size(); ++n) {
        if (texts[n] == FSentTexts[n]) {
            continue;  // unchanged, or not shown and never sent
        }
        if (!FOut.CanSend()) {
            return;  // the latest text goes out when there is room
        }
        // An empty retained message removes the text of a channel the rack no longer shows.
        FOut.Publish(FOptions.Prefix + "/" + AnalogName(static_cast<int>(n)) + "/" + TextTopic,
                     texts[n], FOptions.Qos, true);
        FSentTexts[n] = texts[n];
    }
}

}  // namespace kvtmqtt
