#include "TRegistryFeed.h"

#include <cstdlib>

#include "KVTSh.h"
#include "platform/numbers/NumberText.h"
#include "tools/common/TChangeSource.h"
#include "tools/common/TDriverRegistry.h"

namespace kvtopcua {

namespace {

const char* DriverText(int32_t state) {
    switch (state) {
        case KVTSH_DRIVER_PRESENT:
            return "present";
        case KVTSH_DRIVER_GONE:
            return "gone";
        case KVTSH_DRIVER_NEVER:
            return "none";
    }
    return "unreadable";
}

}  // namespace

TRegistryFeed::TRegistryFeed(const std::vector<TNodePlan>& nodes, TValueCache& cache,
                             const iod_u::TCalibration& calibration,
                             std::chrono::milliseconds staleAfter, tools::TEventLog& log)
    : FCache(&cache), FLog(log), FLiveness(staleAfter) {
    Bind(nodes, calibration);
}

void TRegistryFeed::Rebind(const std::vector<TNodePlan>& nodes, TValueCache& cache,
                           const iod_u::TCalibration& calibration) {
    FCache = &cache;
    FCache->SetLive(FLiveness.Live());
    Bind(nodes, calibration);
}

void TRegistryFeed::Bind(const std::vector<TNodePlan>& nodes,
                         const iod_u::TCalibration& calibration) {
    FById.clear();
    FEngineering.clear();
    FDriverNode.reset();
    FDriverState = -1;  // the new cache's driver node gets its text at the first look
    FIdOf.assign(nodes.size(), -1);
    for (std::string& shown : FShown) {
        shown.clear();  // every shown value goes into the new cache at the next pass
    }
    int analogChannels = 0;
    for (size_t i = 0; i < nodes.size(); ++i) {
        const TNodePlan& node = nodes[i];
        if (node.NodeId == DriverNodeId) {
            FDriverNode = i;
            FCache->SetAlwaysValid(i);
        }
        if (node.Variable.empty()) {
            continue;
        }
        const int32_t id = tools::TDriverRegistry::Id(node.Variable);
        if (id < 0) {
            FLog.Line("the registry has no variable " + node.Variable + ": " + node.NodeId +
                      " stays Bad (waiting for initial data)");
            continue;
        }
        FIdOf[i] = id;
        FById[id].push_back({i, node.Engineering});
        if (node.Engineering) {
            const int channel = std::atoi(node.Variable.c_str() + 3);
            FEngineering.emplace_back(i, channel);
            analogChannels = std::max(analogChannels, channel + 1);
        }
    }
    FStatusId = tools::TDriverRegistry::Id("KVTConnectStatus");
    FIndikatorId = tools::TDriverRegistry::Id("KVTConnectIndikator");
    const int32_t firstAnalog = tools::TDriverRegistry::Id("AI_00");
    if (analogChannels > 0 && firstAnalog >= 0) {
        if (!FTexts) {
            FTexts = std::make_unique<kvtmqtt::TAnalogTexts>(firstAnalog);
        }
        FTexts->Configure(analogChannels, calibration);
    } else {
        FTexts.reset();
    }
}

TRegistryFeed::~TRegistryFeed() {
    Stop();
}

int32_t TRegistryFeed::IdOf(size_t index) const {
    return FIdOf.at(index);
}

void TRegistryFeed::Copy(int32_t id, int64_t wallNow) {
    const auto it = FById.find(id);
    if (it == FById.end()) {
        return;
    }
    const int32_t value = tools::TDriverRegistry::Read(id);
    for (const TBinding& binding : it->second) {
        if (!binding.Engineering) {
            FCache->Set(binding.Index, value, wallNow);
        }
    }
}

void TRegistryFeed::Analogs(int64_t wallNow) {
    if (!FTexts) {
        return;
    }
    FTexts->Pass();
    const kvtmqtt::TAnalogTexts::TTexts texts = FTexts->Texts();
    const char separator = platform::UserDecimalSeparator();
    for (const auto& [index, channel] : FEngineering) {
        const std::string& text = texts[static_cast<size_t>(channel)];
        if (text == FShown[static_cast<size_t>(channel)]) {
            continue;
        }
        FShown[static_cast<size_t>(channel)] = text;
        std::string number = text;
        for (char& c : number) {
            c = c == separator ? '.' : c;
        }
        char* end = nullptr;
        const double value = std::strtod(number.c_str(), &end);
        if (number.empty() || end == nullptr || *end != '\0') {
            // "overflow": the panel shows no number; the last one stays, marked out of range.
            const TSample last = FCache->Get(index);
            FCache->Set(index, last.Number, wallNow, TQuality::OutOfRange);
        } else {
            FCache->Set(index, value, wallNow);
        }
    }
}

void TRegistryFeed::Look(TClock::time_point now) {
    const int32_t state = KVTShDriverState();
    if (state == KVTSH_E_STALE || tools::TDriverRegistry::Lost()) {
        if (!FLost.exchange(true)) {
            FLog.Line("the registry file was removed, replaced or cut short: every value is Bad");
        }
        FCache->SetLive(false);
        return;
    }
    if (state != FDriverState) {
        FDriverState = state;
        if (FDriverNode) {
            FCache->SetText(*FDriverNode, DriverText(state), WallNow());
        }
    }
    const int32_t status = FStatusId >= 0 ? tools::TDriverRegistry::Read(FStatusId) : 0;
    const int32_t indikator = FIndikatorId >= 0 ? tools::TDriverRegistry::Read(FIndikatorId) : 0;
    const bool was = FLiveness.Live();
    FLiveness.Update(state, status, indikator, now);
    if (FLiveness.Live() != was) {
        FCache->SetLive(FLiveness.Live());
        FLog.Line(FLiveness.Live() ? "the plant is live: values are Good"
                                   : "the plant is not live (" + FLiveness.Reason() +
                                         "): every value is BadNoCommunication");
    }
}

void TRegistryFeed::Start(std::function<void()> changed) {
    FChanged = std::move(changed);
    const int64_t wallNow = WallNow();
    for (const auto& [id, bindings] : FById) {
        Copy(id, wallNow);
    }
    Look(TClock::now());
    FThread = std::jthread([this](std::stop_token stop) { Run(stop); });
}

void TRegistryFeed::Stop() {
    if (FThread.joinable()) {
        FThread.request_stop();
        FThread.join();
    }
}

void TRegistryFeed::Run(std::stop_token stop) {
    tools::TChangeSource changes;
    auto nextPass = TClock::now();
    auto nextLook = TClock::now() + LookPeriod;
    while (!stop.stop_requested() && !FLost.load()) {
        auto due = nextLook;
        if (FTexts && nextPass < due) {
            due = nextPass;
        }
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(due - TClock::now());
        const std::vector<int32_t> ids = changes.Wait(std::max(std::chrono::milliseconds{0}, wait));
        const int64_t wallNow = WallNow();
        for (const int32_t id : ids) {
            Copy(id, wallNow);
        }
        const auto now = TClock::now();
        if (FTexts && now >= nextPass) {
            Analogs(wallNow);
            // Late passes are not made up, as in the panel: each takes one fresh sample.
            nextPass = std::max(nextPass + kvtmqtt::TAnalogTexts::PassPeriod, now);
        }
        if (!ids.empty() || now >= nextLook) {
            Look(now);
            nextLook = now + LookPeriod;
        }
        if (FChanged) {
            FChanged();
        }
    }
}

}  // namespace kvtopcua
