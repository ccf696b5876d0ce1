#include <gtest/gtest.h>

#include <cmath>

#include "StoreFixture.h"
#include "tests/support/TTempDir.h"

using store::EStoreError;
using store::EStoreFault;

namespace {

constexpr int64_t Minute = 60 * 1000;
constexpr int64_t Day = 24 * 60 * Minute;
// 2026-01-01 00:00 UTC.
constexpr int64_t T0 = 1767225600000;

class QueryTest : public testing::Test {
  protected:
    std::unique_ptr<store::TStore> Open() { return store::OpenStore(Options(FDir / "p.db", "p")); }
    TTempDir FDir;
};

}  // namespace

TEST_F(QueryTest, AGapIsMarkedAndNeverBridged) {
    auto s = Open();
    for (int i = 0; i < 10; ++i) {
        s->Append({"AI_00", T0 + i * 1000, double(i)});
    }
    s->BeginGap(T0 + 9500, "driver gone");
    s->Flush(T0 + 9500);
    s->EndGap(T0 + 20000);
    for (int i = 20; i < 30; ++i) {
        s->Append({"AI_00", T0 + i * 1000, double(i)});
    }
    s->Flush(T0 + 30000);
    auto answer = s->Query(Query({"AI_00"}, T0, T0 + 30000, 30));
    ASSERT_EQ(answer.FGaps.size(), 1u);
    EXPECT_EQ(answer.FGaps[0].FReason, "driver gone");
    EXPECT_EQ(answer.FGaps[0].FToMs, T0 + 20000);
    const auto& buckets = answer.FSeries[0].FBuckets;
    ASSERT_EQ(buckets.size(), 20u) << "the gap's buckets are left out";
    for (const auto& b : buckets) {
        EXPECT_EQ(b.FGapBefore, b.FStartMs == T0 + 20000) << b.FStartMs;
    }
    // Coarser buckets than the gap: still marked where the samples on both sides meet.
    auto coarse = s->Query(Query({"AI_00"}, T0, T0 + 30000, 3));
    ASSERT_EQ(coarse.FSeries[0].FBuckets.size(), 2u);
    EXPECT_TRUE(coarse.FSeries[0].FBuckets[1].FGapBefore);
}

TEST_F(QueryTest, ThirtyDaysComeBackAsAtMostNBucketsWithSpikesKept) {
    auto s = Open();
    // A reading a minute for 30 days, with one spike; the aggregates answer this range.
    for (int64_t t = T0; t < T0 + 30 * Day; t += Minute) {
        bool spike = t == T0 + 17 * Day + 5 * Minute;
        s->Append({"AI_00", t, spike ? 1000.0 : 20.0 + double((t / Minute) % 10) / 10});
        if ((t - T0) % Day == 0) {
            s->Flush(t);
        }
    }
    s->Flush(T0 + 30 * Day);
    auto answer = s->Query(Query({"AI_00"}, T0, T0 + 30 * Day, 1000));
    const auto& buckets = answer.FSeries[0].FBuckets;
    EXPECT_LE(buckets.size(), 1000u);
    EXPECT_GE(buckets.size(), 500u);
    EXPECT_EQ(answer.FBucketMs % Minute, 0) << "buckets of whole aggregates";
    uint64_t count = 0;
    double highest = 0;
    for (const auto& b : buckets) {
        count += b.FCount;
        highest = std::max(highest, b.FMax);
        EXPECT_GE(b.FMin, 20.0);
    }
    EXPECT_EQ(count, uint64_t(30 * 24 * 60)) << "every sample counted once";
    EXPECT_EQ(highest, 1000.0) << "the spike stays visible";
    // The raw data gives the same counts and extremes for a range it answers.
    auto raw = s->Query(Query({"AI_00"}, T0 + 17 * Day, T0 + 17 * Day + Minute * 100, 10));
    ASSERT_EQ(raw.FSeries[0].FBuckets.size(), 10u);
    EXPECT_EQ(raw.FSeries[0].FBuckets[0].FMax, 1000.0);
    EXPECT_EQ(raw.FSeries[0].FBuckets[0].FCount, 10u);
}

TEST_F(QueryTest, BadQueriesAreRefusedClearly) {
    auto s = Open();
    s->Append({"AI_00", T0, 1});
    s->Flush(T0);
    struct Row {
        const char* FWhy;
        store::THistoryQuery FQuery;
    } rows[] = {
        {"reversed", Query({"AI_00"}, T0, T0 - 1, 10)},
        {"empty", Query({"AI_00"}, T0, T0, 10)},
        {"unbounded", Query({"AI_00"}, 0, INT64_MAX, 10)},
        {"too long", Query({"AI_00"}, T0 - 401 * Day, T0, 10)},
        {"no points", Query({"AI_00"}, T0, T0 + Day, 0)},
        {"too many points", Query({"AI_00"}, T0, T0 + Day, 10000001)},
        {"unknown variable", Query({"AI_00", "NO_SUCH"}, T0, T0 + Day, 10)},
        {"no variable", Query({}, T0, T0 + Day, 10)},
    };
    for (const Row& row : rows) {
        try {
            s->Query(row.FQuery);
            ADD_FAILURE() << row.FWhy << " answered";
        } catch (const EStoreError& error) {
            EXPECT_EQ(error.Fault(), EStoreFault::BadRequest) << row.FWhy;
            EXPECT_GT(std::string(error.what()).size(), 10u) << row.FWhy;
        }
    }
}

TEST_F(QueryTest, RetentionDropsRawAndAggregatesSeparately) {
    auto s = Open();
    for (int64_t t = T0; t < T0 + 10 * Day; t += 10 * Minute) {
        s->Append({"AI_00", t, 1});
    }
    s->Flush(T0 + 10 * Day);
    store::TRetention retention;
    retention.FRawMs = 2 * Day;
    retention.FAggregateMs = 5 * Day;
    s->Retain(retention, T0 + 10 * Day);
    auto count = [&](int64_t from, int64_t to, uint32_t points) {
        uint64_t n = 0;
        // The answer must outlive the loop over its buckets.
        store::THistoryAnswer answer = s->Query(Query({"AI_00"}, from, to, points));
        for (const auto& b : answer.FSeries[0].FBuckets) {
            n += b.FCount;
        }
        return n;
    };
    // Raw answers narrow buckets, aggregates wide ones.
    EXPECT_EQ(count(T0, T0 + 7 * Day, 10000), 0u) << "raw older than two days is gone";
    EXPECT_EQ(count(T0 + 8 * Day, T0 + 10 * Day, 10000), 2u * 144);
    EXPECT_EQ(count(T0, T0 + 5 * Day, 5), 0u) << "aggregates older than five days are gone";
    EXPECT_EQ(count(T0 + 5 * Day, T0 + 10 * Day, 5), 5u * 144);
}
