#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "TSample.h"

namespace store {

// The most buckets one query may ask for, and the longest range: past these a query is refused
// rather than scanning everything.
inline constexpr uint32_t MaxQueryPoints = 10000;
inline constexpr int64_t MaxQueryRangeMs = 400LL * 24 * 3600 * 1000;

// Variables over [FFromMs, FToMs) in at most FPoints buckets of equal width.
struct THistoryQuery {
    std::vector<std::string> FVariables;
    int64_t FFromMs = 0;
    int64_t FToMs = 0;
    uint32_t FPoints = 1000;
};

// One bucket that holds samples: [FStartMs, FStartMs + width). Buckets without samples are
// left out; FGapBefore says the plant was not live somewhere between the previous bucket
// listed (or the range's start) and this one, so no line may be drawn across.
struct TBucket {
    int64_t FStartMs = 0;
    double FMin = 0;
    double FMax = 0;
    double FMean = 0;  // mean of the samples in the bucket
    double FLast = 0;
    uint32_t FCount = 0;
    int64_t FLastMs = 0;  // time of the last sample
    bool FGapBefore = false;
};

struct TSeries {
    std::string FVariable;
    std::vector<TBucket> FBuckets;
};

struct THistoryAnswer {
    int64_t FBucketMs = 0;         // the width of every bucket
    std::vector<TSeries> FSeries;  // in the order asked
    std::vector<TGap> FGaps;       // the plant's gaps that overlap the range
};

}  // namespace store
