/*
 * Computes the value of each simulated signal directly from the step number, with no state carried
 * between calls. The constructor limits the configuration and turns its seconds and rates into
 * whole step counts, which the const methods then divide the step by. Everything random is a hash
 * of seed, stream, channel and step or window, so steps may be skipped, repeated or asked for in
 * any order and still give the same values.
 */
#include "TPlant.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kvtsim {

namespace {

// splitmix64's finaliser: every output bit depends on every input bit.
uint64_t Mix(uint64_t x) {
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

// Distinct streams, so noise, spikes and toggles of one channel are independent of each other.
enum TStream : uint64_t {
    // These numbers go into the hash, so renumbering them changes the values that a given seed
    // produces.
    ToggleLevel = 1,
    TogglePoint,
    TogglePhase,
    Noise,
    SpikeChance,
    SpikeSize
};

// Mixes after each key instead of XORing them all together; otherwise channel 1 at step 2 would
// get the same value as channel 2 at step 1.
uint64_t Hash(uint64_t seed, TStream stream, int channel, uint64_t k) {
    return Mix(Mix(Mix(Mix(seed) ^ stream) ^ static_cast<uint64_t>(channel)) ^ k);
}

// Maps a hash to [0, 1): the top 53 bits fit a double exactly, and the result never reaches 1.
double Unit(uint64_t h) {
    return static_cast<double>(h >> 11) * 0x1.0p-53;
}

}  // namespace

TPlant::TPlant(const TPlantConfig& config) : FConfig(config) {
    // Limited first, because Steps() multiplies by it and the spike probability divides by it.
    FConfig.Rate = std::max(1, FConfig.Rate);
    FConfig.InputModules = std::clamp(FConfig.InputModules, 0, BinaryChannels / BinaryLines);
    FConfig.OutputModules = std::clamp(FConfig.OutputModules, 0, BinaryChannels / BinaryLines);
    FConfig.AnalogModules = std::clamp(FConfig.AnalogModules, 0, AnalogChannels / AnalogLines);
    FConfig.Noise = std::clamp(FConfig.Noise, 0, 32767);

    const bool drops = FConfig.LinkDownSeconds > 0.0;
    // At least one step, so a short drop isn't rounded away. At 50 steps per second, 30 s up and 5
    // s down give 1500 and 250 steps.
    FLinkDownSteps = drops ? std::max<uint64_t>(1, Steps(FConfig.LinkDownSeconds)) : 0;
    FLinkUpSteps = drops ? Steps(FConfig.LinkUpSeconds) : 0;
    FBlinkHalfSteps =
        FConfig.BlinkHz > 0.0 ? std::max<uint64_t>(1, Steps(0.5 / FConfig.BlinkHz)) : 0;
    // A window changes level with probability 1/2, so two windows per expected toggle.
    FToggleWindow =
        FConfig.ToggleRate > 0.0 ? std::max<uint64_t>(1, Steps(0.5 / FConfig.ToggleRate)) : 0;
    // At 50 steps per second this is 12.5 rounded to 13 steps, so the bit moves every 260 ms.
    FWalkSteps = std::max<uint64_t>(1, Steps(0.25));
    // Chance per step: 0.2 spikes per second at 50 steps per second gives 0.004.
    FSpikeProbability = std::max(0.0, FConfig.SpikeRate) / FConfig.Rate;
}

uint64_t TPlant::Steps(double seconds) const {
    const double steps = std::round(seconds * FConfig.Rate);
    // Written as a negation so that NaN also gives 0.
    if (!(steps > 0.0)) {
        return 0;
    }
    // The cap keeps the cast defined for huge values, such as the half period of a tiny blink
    // rate, and lets two step counts be added without overflow.
    return steps >= 0x1.0p62 ? uint64_t{1} << 62 : static_cast<uint64_t>(steps);
}

int TPlant::DrivenBinaryChannels() const {
    return FConfig.InputModules * BinaryLines;
}

int TPlant::DrivenAnalogChannels() const {
    return FConfig.AnalogModules * AnalogLines;
}

bool TPlant::LinkStatus(uint64_t step) const {
    if (FLinkDownSteps == 0) {
        return true;
    }
    // With 1500 up and 250 down, steps 0 to 1499 are up, 1500 to 1749 down, and 1750 starts over.
    return step % (FLinkUpSteps + FLinkDownSteps) < FLinkUpSteps;
}

bool TPlant::LinkIndikator(uint64_t step) const {
    if (!LinkStatus(step)) {
        return false;
    }
    // A half period of 25 steps gives on for steps 0 to 24 and off for 25 to 49, counted from step
    // 0 and not from when the link came back.
    return FBlinkHalfSteps == 0 || (step / FBlinkHalfSteps) % 2 == 0;
}

bool TPlant::BinaryInput(int channel, uint64_t step) const {
    if (channel < 0 || channel >= DrivenBinaryChannels()) {
        return false;
    }
    const int module = channel / BinaryLines;
    const int line = channel % BinaryLines;
    if (module == 1) {
        return static_cast<uint64_t>(line) == (step / FWalkSteps) % BinaryLines;
    }
    if (line < 8) {
        // Neighbouring modules run out of phase, so equal modules do not look alike.
        const uint64_t half = std::max<uint64_t>(1, Steps(0.5 + 0.25 * line));
        const uint64_t shifted = step + static_cast<uint64_t>(module) * Steps(0.3);
        return (shifted / half) % 2 == 0;
    }
    return RandomToggle(channel, step);
}

// Each window draws a level; the change from the previous window's level (when the levels
// differ) happens at a random point inside the window. O(1) in the step, no history needed.
bool TPlant::RandomToggle(int channel, uint64_t step) const {
    const uint64_t seed = FConfig.Seed;
    if (FToggleWindow == 0) {
        return Hash(seed, ToggleLevel, channel, 0) & 1;
    }
    // A fixed offset per channel keeps the windows of different channels from starting together.
    const uint64_t shifted = step + Hash(seed, TogglePhase, channel, 0) % FToggleWindow;
    const uint64_t window = shifted / FToggleWindow;
    const uint64_t point = Hash(seed, TogglePoint, channel, window) % FToggleWindow;
    // With a window of 50, shifted step 120 lies 20 into window 2; if the point is 30, window 1's
    // level still holds. In window 0 the subtraction wraps around, which is harmless since the
    // number is only a hash key.
    const uint64_t levelWindow = shifted % FToggleWindow >= point ? window : window - 1;
    return Hash(seed, ToggleLevel, channel, levelWindow) & 1;
}

double TPlant::Waveform(int channel, uint64_t step) const {
    const int module = channel / AnalogLines;
    const int line = channel % AnalogLines;
    const int variant = line / 3;
    const double t = static_cast<double>(step) / FConfig.Rate;
    switch (line % 3) {
        case 0: {
            // Odd modules carry bipolar signals, so negative values are seen as well.
            const double centre = module % 2 == 0 ? 12000.0 + 2000.0 * variant : 0.0;
            const double amplitude = 4000.0 + 1500.0 * variant + 250.0 * (module % 4);
            const double period = 6.0 + 2.0 * variant + module;
            // Bipolar sines start on their falling half, so a negative value comes at once.
            const double phase = (module % 2 == 0 ? 0.0 : 0.5) + 0.1 * variant;
            return centre + amplitude * std::sin(2.0 * std::numbers::pi * (t / period + phase));
        }
        case 1: {
            const double low = 1000.0 * variant;
            const double high = 20000.0 + 3000.0 * variant;
            const double period = 8.0 + 3.0 * variant + module;
            const double phase = std::fmod(t, period) / period;
            return low + (high - low) * phase;
        }
        default:
            return 5000.0 + 7000.0 * variant + 1000.0 * (module % 5);
    }
}

bool TPlant::AnalogSpike(int channel, uint64_t step) const {
    return FSpikeProbability > 0.0 &&
           Unit(Hash(FConfig.Seed, SpikeChance, channel, step)) < FSpikeProbability;
}

int16_t TPlant::AnalogInput(int channel, uint64_t step) const {
    if (channel < 0 || channel >= DrivenAnalogChannels()) {
        return 0;
    }
    const uint64_t seed = FConfig.Seed;
    double value = std::round(Waveform(channel, step));
    if (FConfig.Noise > 0) {
        // Noise of 40 gives 81 equally spaced values, -40 to 40.
        const uint64_t span = 2 * static_cast<uint64_t>(FConfig.Noise) + 1;
        value += static_cast<double>(Hash(seed, Noise, channel, step) % span) - FConfig.Noise;
    }
    if (AnalogSpike(channel, step)) {
        const uint64_t h = Hash(seed, SpikeSize, channel, step);
        // The lowest bit picks the sign and the bits above it the size, 12000 to 19999.
        const double size = 12000.0 + static_cast<double>((h >> 1) % 8000);
        value += (h & 1) ? size : -size;
    }
    // Clamps before the cast because converting an out-of-range double is undefined: 20000 plus a
    // spike of 15000 becomes 32767.
    return static_cast<int16_t>(std::clamp(value, -32768.0, 32767.0));
}

}  // namespace kvtsim
