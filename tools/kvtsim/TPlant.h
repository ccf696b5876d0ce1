#pragma once

#include <cstdint>

#include "TPlantConfig.h"

namespace kvtsim {

// The simulated rack as a pure function of (configuration, step): the same seed gives the same
// values at the same step, whatever the wall clock did, so runs are repeatable and testable.
//
// Binary inputs: module 1 carries a walking bit; on every other module lines 0-7 are square
// waves of periods 1, 1.5 ... 4.5 s and lines 8-15 toggle at random.
// Analog inputs: per line a sine (lines 0, 3, 6), a sawtooth ramp (1, 4, 7) or a constant
// (2, 5), each with noise and occasional spikes, clamped to the signed 16-bit range.
class TPlant {
  public:
    static constexpr int BinaryChannels = 256;
    static constexpr int AnalogChannels = 256;
    static constexpr int BinaryLines = 16;
    static constexpr int AnalogLines = 8;

    explicit TPlant(const TPlantConfig& config);

    const TPlantConfig& Config() const { return FConfig; }
    int DrivenBinaryChannels() const;
    int DrivenAnalogChannels() const;

    bool LinkStatus(uint64_t step) const;
    bool LinkIndikator(uint64_t step) const;
    bool BinaryInput(int channel, uint64_t step) const;
    int16_t AnalogInput(int channel, uint64_t step) const;
    // Whether the analog sample carries a spike (for the status line and the tests).
    bool AnalogSpike(int channel, uint64_t step) const;

  private:
    uint64_t Steps(double seconds) const;
    bool RandomToggle(int channel, uint64_t step) const;
    double Waveform(int channel, uint64_t step) const;

    TPlantConfig FConfig;
    uint64_t FLinkUpSteps;
    uint64_t FLinkDownSteps;
    uint64_t FBlinkHalfSteps;  // 0: the indicator stays on
    uint64_t FToggleWindow;    // 0: random inputs hold a random level
    uint64_t FWalkSteps;
    double FSpikeProbability;
};

}  // namespace kvtsim
