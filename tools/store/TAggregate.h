#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

namespace store {

// The widths of the buckets kept beside the raw data, narrowest first.
inline constexpr int64_t AggregateLevelsMs[] = {60 * 1000, 3600 * 1000};

// Min, max, sum, count and last of some samples; two of them merge.
struct TAggregate {
    double FMin = std::numeric_limits<double>::infinity();
    double FMax = -std::numeric_limits<double>::infinity();
    double FSum = 0;
    uint32_t FCount = 0;
    double FLast = 0;
    int64_t FFirstMs = std::numeric_limits<int64_t>::max();
    int64_t FLastMs = std::numeric_limits<int64_t>::min();

    void Add(int64_t timeMs, double value) {
        FFirstMs = std::min(FFirstMs, timeMs);
        FMin = std::min(FMin, value);
        FMax = std::max(FMax, value);
        FSum += value;
        ++FCount;
        if (timeMs >= FLastMs) {
            FLast = value;
            FLastMs = timeMs;
        }
    }

    void Merge(const TAggregate& other) {
        if (other.FCount == 0) {
            return;
        }
        FMin = std::min(FMin, other.FMin);
        FMax = std::max(FMax, other.FMax);
        FSum += other.FSum;
        FCount += other.FCount;
        FFirstMs = std::min(FFirstMs, other.FFirstMs);
        if (other.FLastMs >= FLastMs) {
            FLast = other.FLast;
            FLastMs = other.FLastMs;
        }
    }
};

}  // namespace store
