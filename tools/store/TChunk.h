#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace store {

// A run of one variable's samples, packed: each sample is the time since the one before and the
// change of its value scaled to the run's decimals, both as variable-length integers, so a
// change a second of a value with few decimals takes three or four bytes. Values with more
// decimals than a run can hold exactly are kept as 8-byte doubles; nothing is rounded.
class TChunk {
  public:
    static constexpr int64_t MaxSpanMs = 3600 * 1000;
    static constexpr size_t MaxBytes = 3000;
    static constexpr uint8_t RawDoubles = 0xff;
    static constexpr int MaxDecimals = 6;

    // The fewest decimals (0..MaxDecimals) that hold the value exactly, or RawDoubles.
    static uint8_t DecimalsOf(double value);

    explicit TChunk(int64_t firstMs, uint8_t decimals);
    // Whether the sample can join this run; a sample earlier than the last is never accepted.
    bool Accepts(int64_t timeMs, double value) const;
    void Add(int64_t timeMs, double value);

    int64_t FirstMs() const { return FFirstMs; }
    int64_t LastMs() const { return FLastMs; }
    uint32_t Count() const { return FCount; }
    uint8_t Decimals() const { return FDecimals; }
    const std::vector<uint8_t>& Data() const { return FData; }

    // Calls back each sample of a stored run in order; false when the data is malformed.
    static bool Decode(const std::vector<uint8_t>& data, int64_t firstMs,
                       const std::function<void(int64_t timeMs, double value)>& sample);

  private:
    int64_t FFirstMs;
    int64_t FLastMs;
    uint32_t FCount = 0;
    uint8_t FDecimals;
    int64_t FLastScaled = 0;
    std::vector<uint8_t> FData;
};

}  // namespace store
