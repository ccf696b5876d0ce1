#include "TAnalogTexts.h"

#include "platform/numbers/NumberText.h"
#include "tools/common/TDriverRegistry.h"

namespace kvtmqtt {

TAnalogTexts::TAnalogTexts(int32_t firstId) : FFirstId(firstId) {}

TAnalogTexts::~TAnalogTexts() {
    Stop();
}

void TAnalogTexts::Start() {
    FThread = std::jthread([this](std::stop_token stop) {
        auto next = std::chrono::steady_clock::now();
        while (!stop.stop_requested()) {
            Pass();
            next += PassPeriod;
            const auto now = std::chrono::steady_clock::now();
            if (next < now) {
                next = now;  // late passes are not made up: each takes one fresh sample
            }
            std::this_thread::sleep_until(next);
        }
    });
}

void TAnalogTexts::Stop() {
    if (FThread.joinable()) {
        // The worker sees the request after its current sleep, so the join can take about one 30
        // ms period.
        FThread.request_stop();
        FThread.join();
    }
}

void TAnalogTexts::Configure(int channelCount, const iod_u::TCalibration& calibration) {
    const std::lock_guard guard(FMutex);
    // Channels no longer shown lose their text, because Pass will not touch them again.
    for (int n = channelCount; n < FChannelCount; ++n) {
        FTexts[n].clear();
    }
    FChannelCount = channelCount;
    FCalibration = calibration;
}

void TAnalogTexts::Pass() {
    const char separator = platform::UserDecimalSeparator();
    const std::lock_guard guard(FMutex);
    for (int n = 0; n < FChannelCount; ++n) {
        FSamples[n][FRingPos] = tools::TDriverRegistry::Read(FFirstId + n);
        const iod_u::TAnalogValue value =
            iod_u::FilterValue(iod_u::TrimmedSum(FSamples[n]), FCalibration.Offsets[n],
                               FCalibration.Coefficients[n], separator);
        FTexts[n].assign(value.Text.Text, value.Text.Length);
    }
    FRingPos = (FRingPos + 1) % iod_u::RingSize;
}

TAnalogTexts::TTexts TAnalogTexts::Texts() const {
    const std::lock_guard guard(FMutex);
    return FTexts;
}

}  // namespace kvtmqtt
