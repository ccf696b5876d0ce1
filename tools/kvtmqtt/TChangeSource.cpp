#include "TChangeSource.h"

#include <thread>

#include "TRegistryView.h"
#include "kvtsh/KVTSh.h"

namespace kvtmqtt {

namespace {

// Sampling step of the snapshot comparison.
constexpr std::chrono::milliseconds kStep{10};

uint32_t VariableCount() {
    KVTShInfo info{};
    return KVTShGetInfo(&info) == 0 ? info.count : 0;
}

}  // namespace

TChangeSource::TChangeSource() {
    FValues.resize(VariableCount());
    for (size_t id = 0; id < FValues.size(); ++id) {
        FValues[id] = TRegistryView::Read(static_cast<int32_t>(id));
    }
}

std::vector<int32_t> TChangeSource::Compare() {
    std::vector<int32_t> changed;
    const size_t known = FValues.size();
    const uint32_t count = VariableCount();
    if (count > known) {
        FValues.resize(count);
    }
    for (size_t id = 0; id < FValues.size(); ++id) {
        const int32_t value = TRegistryView::Read(static_cast<int32_t>(id));
        if (value != FValues[id] || id >= known) {
            FValues[id] = value;
            changed.push_back(static_cast<int32_t>(id));
        }
    }
    return changed;
}

std::vector<int32_t> TChangeSource::Wait(std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        std::vector<int32_t> changed = Compare();
        const auto now = std::chrono::steady_clock::now();
        if (!changed.empty() || now >= end) {
            return changed;
        }
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(kStep, end - now));
    }
}

}  // namespace kvtmqtt
