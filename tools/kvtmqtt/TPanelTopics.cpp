#include "TPanelTopics.h"

#include "KVTSh.h"
#include "RackDescription.h"
#include "TJsonWriter.h"

namespace kvtmqtt {

namespace {

// Looked at no more often: a stat of five files per second costs nothing and a saved file
// reaches viewers within about a second.
constexpr std::chrono::seconds CheckInterval{1};
// A module's texts change at every 30 ms pass; a viewer reads no faster than this.
constexpr std::chrono::milliseconds ModuleTextsInterval{100};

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
    FSentModuleTexts = {};
    FNextModuleTexts = {};
}

bool TPanelTopics::SendModuleTexts(const TAnalogTexts::TTexts& texts, TClock::time_point now) {
    if (now < FNextModuleTexts) {
        return true;
    }
    bool sent = false;
    for (size_t m = 0; m < FSentModuleTexts.size(); ++m) {
        const size_t first = m * iod_u::AnalogModuleChannelCount;
        std::string json;
        if (!texts[first].empty()) {  // an empty first text: the rack does not show the module
            TJsonWriter writer;
            writer.BeginArray();
            for (size_t n = first; n < first + iod_u::AnalogModuleChannelCount; ++n) {
                writer.String(texts[n]);
            }
            json = writer.EndArray().Text();
        }
        if (json == FSentModuleTexts[m]) {
            continue;
        }
        if (!FOut.CanSend()) {
            return false;
        }
        // An empty retained message removes the texts of a module the rack no longer shows.
        FOut.Publish(FOptions.Prefix + "/" + ModuleTextsTopic + "/" + std::to_string(m), json,
                     FOptions.Qos, true);
        FSentModuleTexts[m] = std::move(json);
        sent = true;
    }
    if (sent) {
        FNextModuleTexts = now + ModuleTextsInterval;
    }
    return true;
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
    if (!SendModuleTexts(texts, now)) {
        return;
    }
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
