#include "TQueryPlan.h"

#include <string>

#include "EStoreError.h"

namespace store {

namespace {

int64_t FloorTo(int64_t value, int64_t step) {
    int64_t q = value / step;
    if (value % step != 0 && value < 0) {
        --q;
    }
    return q * step;
}

int64_t CeilDiv(int64_t value, int64_t step) {
    return (value + step - 1) / step;
}

// An aggregate level serves only buckets at least this many times wider, so aligning buckets
// to the level moves their edges by a tenth at most.
constexpr int64_t LevelFactor = 10;

}  // namespace

TQueryPlan::TQueryPlan(const THistoryQuery& query)
    : FFromMs(query.FFromMs), FToMs(query.FToMs), FPoints(query.FPoints) {
    if (query.FVariables.empty()) {
        throw EStoreError(EStoreFault::BadRequest, "no variable asked for");
    }
    if (query.FToMs <= query.FFromMs) {
        throw EStoreError(EStoreFault::BadRequest,
                          "the range is empty or reversed: --to must be later than --from");
    }
    if (query.FToMs - query.FFromMs > MaxQueryRangeMs) {
        throw EStoreError(EStoreFault::BadRequest,
                          "the range is longer than " +
                              std::to_string(MaxQueryRangeMs / (24 * 3600 * 1000)) + " days");
    }
    if (query.FPoints < 1 || query.FPoints > MaxQueryPoints) {
        throw EStoreError(EStoreFault::BadRequest,
                          "points must be 1 to " + std::to_string(MaxQueryPoints));
    }
    FStartMs = FFromMs;
    FBucketMs = CeilDiv(FToMs - FFromMs, FPoints);
    for (int64_t level : AggregateLevelsMs) {
        if (FBucketMs >= LevelFactor * level) {
            FLevelMs = level;
        }
    }
    if (FLevelMs) {
        FStartMs = FloorTo(FFromMs, FLevelMs);
        FBucketMs = CeilDiv(CeilDiv(FToMs - FStartMs, FPoints), FLevelMs) * FLevelMs;
    }
    FBuckets.resize(FPoints);
}

void TQueryPlan::AddSample(int64_t timeMs, double value) {
    if (timeMs < FFromMs || timeMs >= FToMs) {
        return;
    }
    FBuckets[size_t((timeMs - FStartMs) / FBucketMs)].Add(timeMs, value);
}

void TQueryPlan::AddAggregate(int64_t startMs, const TAggregate& aggregate) {
    if (startMs < FStartMs || startMs >= EndMs()) {
        return;
    }
    FBuckets[size_t((startMs - FStartMs) / FBucketMs)].Merge(aggregate);
}

std::vector<TBucket> TQueryPlan::TakeBuckets(const std::vector<TGap>& gaps) {
    std::vector<TBucket> out;
    int64_t previousMs = FFromMs;
    for (size_t i = 0; i < FBuckets.size(); ++i) {
        const TAggregate& a = FBuckets[i];
        if (a.FCount == 0) {
            continue;
        }
        TBucket bucket;
        bucket.FStartMs = FStartMs + int64_t(i) * FBucketMs;
        bucket.FMin = a.FMin;
        bucket.FMax = a.FMax;
        bucket.FMean = a.FSum / a.FCount;
        bucket.FLast = a.FLast;
        bucket.FCount = a.FCount;
        bucket.FLastMs = a.FLastMs;
        for (const TGap& gap : gaps) {
            bool open = gap.FToMs == 0;
            if (gap.FFromMs < a.FFirstMs && (open || gap.FToMs > previousMs)) {
                bucket.FGapBefore = true;
                break;
            }
        }
        previousMs = a.FLastMs;
        out.push_back(bucket);
    }
    FBuckets.assign(FPoints, TAggregate());
    return out;
}

}  // namespace store
