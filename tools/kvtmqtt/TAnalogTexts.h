#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "iod_u/AnalogFilter.h"
#include "iod_u/CalibrationSettings.h"

namespace kvtmqtt {

// The panel's analog passes without the panel: every 30 ms each shown channel's reading goes
// into its 64-sample ring and through the panel's filter, calibration and number text, so the
// text is the one the panel's value label shows. Passes run on a thread of their own (Start) or
// one at a time (Pass); Texts may be read from any thread.
class TAnalogTexts {
  public:
    static constexpr std::chrono::milliseconds PassPeriod{30};

    // `firstId`: the registry identifier of AI_00 (the channels' identifiers are consecutive).
    explicit TAnalogTexts(int32_t firstId);
    ~TAnalogTexts();
    TAnalogTexts(const TAnalogTexts&) = delete;
    TAnalogTexts& operator=(const TAnalogTexts&) = delete;

    void Start();
    void Stop();

    // The channels the rack shows (module count × 8) and their calibration.
    void Configure(int channelCount, const iod_u::TCalibration& calibration);
    void Pass();

    using TTexts = std::array<std::string, iod_u::AnalogChannelCount>;
    // Each shown channel's text after the last pass; empty before the first pass.
    TTexts Texts() const;

  private:
    int32_t FFirstId;
    mutable std::mutex FMutex;
    int FChannelCount = 0;
    iod_u::TCalibration FCalibration;
    int32_t FRingPos = 0;  // shared by every ring, as a module's eight share one in the panel
    int32_t FSamples[iod_u::AnalogChannelCount][iod_u::RingSize] = {};
    TTexts FTexts;
    std::jthread FThread;
};

}  // namespace kvtmqtt
