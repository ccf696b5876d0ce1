#pragma once

#include <cstdint>
#include <vector>

#include "TAggregate.h"
#include "THistoryQuery.h"

namespace store {

// How a query is answered: the buckets' start and width, and which kept aggregate level (0 for
// the raw data) fills them. Both stores use it, so they bucket alike.
class TQueryPlan {
  public:
    // Throws EStoreError(BadRequest) for a query the store refuses.
    explicit TQueryPlan(const THistoryQuery& query);

    int64_t StartMs() const { return FStartMs; }
    int64_t BucketMs() const { return FBucketMs; }
    int64_t EndMs() const { return FStartMs + FBucketMs * int64_t(FPoints); }
    // The aggregate level to read, or 0 to read raw samples.
    int64_t LevelMs() const { return FLevelMs; }

    // Adds raw samples (those outside the query's range are left out) or stored aggregates.
    void AddSample(int64_t timeMs, double value);
    void AddAggregate(int64_t startMs, const TAggregate& aggregate);

    // The filled buckets, marked where one of the gaps lies between them; starts over for the
    // next variable.
    std::vector<TBucket> TakeBuckets(const std::vector<TGap>& gaps);

  private:
    int64_t FFromMs;
    int64_t FToMs;
    int64_t FStartMs;
    int64_t FBucketMs;
    int64_t FLevelMs = 0;
    uint32_t FPoints;
    std::vector<TAggregate> FBuckets;
};

}  // namespace store
