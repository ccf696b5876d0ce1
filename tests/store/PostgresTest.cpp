// The store on a real PostgreSQL 15 server that the test starts itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>

#include "StoreFixture.h"
#include "TPgCluster.h"
#include "tests/support/WaitFor.h"
#include "tools/store/TPostgresStore.h"

using namespace std::chrono_literals;

namespace {

constexpr int64_t Minute = 60 * 1000;
constexpr int64_t Day = 24 * 60 * Minute;
constexpr int64_t T0 = 1767225600000;  // 2026-01-01T00:00:00Z

class PostgresTest : public testing::Test {
  protected:
    std::unique_ptr<store::TPostgresStore> Writer(const std::string& plant) {
        store::TStoreOptions options = Options(FCluster.Url(), plant);
        options.FQueuePath = FCluster.Dir() / (plant + ".queue");
        // Called from the store's sending thread too.
        options.FLog = [this](std::string_view line) {
            std::lock_guard lock(FLogMutex);
            FLog += std::string(line) + "\n";
        };
        return std::make_unique<store::TPostgresStore>(options);
    }
    std::unique_ptr<store::TStore> Reader(const std::string& plant) {
        return store::OpenStore(Options(FCluster.Url(), plant, true));
    }
    static uint64_t Count(store::TStore& s, const std::string& variable, int64_t from, int64_t to,
                          uint32_t points = 10000) {
        uint64_t n = 0;
        // The answer must outlive the loop over its buckets.
        store::THistoryAnswer answer = s.Query(Query({variable}, from, to, points));
        for (const auto& b : answer.FSeries.at(0).FBuckets) {
            n += b.FCount;
        }
        return n;
    }

    std::string Logged() {
        std::lock_guard lock(FLogMutex);
        return FLog;
    }

    TPgCluster FCluster;
    std::mutex FLogMutex;
    std::string FLog;
};

}  // namespace

TEST_F(PostgresTest, SamplesGapsAndJournalComeBack) {
    auto w = Writer("north");
    for (int i = 0; i < 10; ++i) {
        w->Append({"AI_00", T0 + i * 1000, 0.5 * i});
    }
    w->BeginGap(T0 + 10000, "driver gone");
    w->Flush(T0 + 10000);
    store::TJournalEntry entry;
    entry.FTimeMs = T0 + 5000;
    entry.FKind = "ack";
    entry.FSubject = "TANK_HIGH";
    entry.FLogin = "operator1";
    entry.FText = "it's fine'); DROP TABLE journal; --";
    w->AppendJournal(entry);
    ASSERT_TRUE(w->Drain(30s)) << Logged();

    auto r = Reader("north");
    auto answer = r->Query(Query({"AI_00"}, T0, T0 + 20000, 2));
    ASSERT_EQ(answer.FSeries[0].FBuckets.size(), 1u);
    EXPECT_EQ(answer.FSeries[0].FBuckets[0].FCount, 10u);
    EXPECT_EQ(answer.FSeries[0].FBuckets[0].FMax, 4.5);
    ASSERT_EQ(answer.FGaps.size(), 1u);
    EXPECT_EQ(answer.FGaps[0].FReason, "driver gone");
    auto journal = r->ReadJournal(Range(T0, T0 + Day));
    ASSERT_EQ(journal.size(), 1u);
    EXPECT_EQ(journal[0].FText, entry.FText);
    EXPECT_EQ(journal[0].FPlant, "north");
    EXPECT_THROW(Reader("south"), store::EStoreError) << "a reader finds no such plant";
    try {
        r->Query(Query({"NOPE"}, T0, T0 + 1000, 1));
        ADD_FAILURE() << "an unknown variable answered";
    } catch (const store::EStoreError& error) {
        EXPECT_EQ(error.Fault(), store::EStoreFault::BadRequest);
    }
}

TEST_F(PostgresTest, ServerAwayQueuesInOrderAndNothingTwice) {
    auto w = Writer("line1");
    w->Append({"DI_000", T0, 1});
    w->Flush(T0);
    ASSERT_TRUE(w->Drain(30s)) << Logged();
    FCluster.Stop();
    // Recorded while the server is away: into the queue, acknowledged, in order.
    for (int i = 1; i <= 300; ++i) {
        w->Append({"DI_000", T0 + i * 1000, double(i % 2)});
        w->Append({"AI_00", T0 + i * 1000, double(i)});
        if (i % 10 == 0) {
            w->Flush(T0 + i * 1000);
        }
    }
    // A batch of journal entries while away: queued as one, applied whole, once, in order.
    std::vector<store::TJournalEntry> batch(3);
    for (size_t i = 0; i < batch.size(); ++i) {
        batch[i].FTimeMs = T0 + 5000;
        batch[i].FKind = "state";
        batch[i].FSubject = "ALARM_" + std::to_string(i);
        batch[i].FText = "it's '); DROP TABLE journal; --";
    }
    w->AppendJournalBatch(batch);
    EXPECT_GT(w->QueuedBytes(), 1000u);
    EXPECT_TRUE(WaitFor([&] { return Logged().find("queueing") != std::string::npos; }))
        << Logged();
    // A copy of the queue as it was, to replay below as a crash after the server took it would.
    std::filesystem::copy_file(FCluster.Dir() / "line1.queue", FCluster.Dir() / "copy.queue");
    FCluster.Start();
    ASSERT_TRUE(w->Drain(60s)) << Logged();

    auto r = Reader("line1");
    EXPECT_EQ(Count(*r, "DI_000", T0, T0 + Day), 301u);
    EXPECT_EQ(Count(*r, "AI_00", T0, T0 + Day), 300u);
    auto buckets = r->Query(Query({"AI_00"}, T0, T0 + 301000, 301)).FSeries[0].FBuckets;
    ASSERT_EQ(buckets.size(), 300u);
    for (size_t i = 0; i < buckets.size(); ++i) {
        EXPECT_EQ(buckets[i].FLast, double(i + 1));
    }
    EXPECT_TRUE(r->Query(Query({"AI_00"}, T0, T0 + 301000, 1)).FGaps.empty());
    const auto journaled = [&] {
        std::vector<std::string> subjects;
        for (const auto& entry : r->ReadJournal(Range(T0, T0 + Day))) {
            EXPECT_EQ(entry.FText, batch[0].FText);
            subjects.push_back(entry.FSubject);
        }
        return subjects;
    };
    const std::vector<std::string> inOrder = {"ALARM_0", "ALARM_1", "ALARM_2"};
    EXPECT_EQ(journaled(), inOrder);

    // The same queue again (the writer killed before it could cut the queue): nothing twice.
    w.reset();
    std::filesystem::rename(FCluster.Dir() / "copy.queue", FCluster.Dir() / "line1.queue");
    w = Writer("line1");
    ASSERT_TRUE(w->Drain(30s)) << Logged();
    EXPECT_EQ(Count(*r, "AI_00", T0, T0 + Day), 300u);
    EXPECT_EQ(Count(*r, "AI_00", T0, T0 + Day, 1), 300u) << "aggregates counted once too";
    EXPECT_EQ(journaled(), inOrder) << "the journal's batch once too";
}

TEST_F(PostgresTest, ThreePlantsShareOneDatabaseAndKeepTheirOwnRetention) {
    const char* plants[] = {"a", "b", "c"};
    for (const char* plant : plants) {
        auto w = Writer(plant);
        for (int64_t t = T0; t < T0 + 10 * Day; t += 30 * Minute) {
            w->Append({"AI_00", t, plant[0] == 'a' ? 1.0 : plant[0] == 'b' ? 2.0 : 3.0});
        }
        w->Flush(T0 + 10 * Day);
        ASSERT_TRUE(w->Drain(30s)) << Logged();
    }
    for (const char* plant : plants) {
        auto r = Reader(plant);
        auto answer = r->Query(Query({"AI_00"}, T0, T0 + 10 * Day, 1));
        ASSERT_EQ(answer.FSeries[0].FBuckets.size(), 1u) << plant;
        EXPECT_EQ(answer.FSeries[0].FBuckets[0].FCount, 480u) << plant;
        EXPECT_EQ(answer.FSeries[0].FBuckets[0].FMax, answer.FSeries[0].FBuckets[0].FMin);
    }
    std::string before =
        FCluster.Sql("SELECT count(*) FROM pg_tables WHERE tablename LIKE 'kvthist_sample_p%\\_%'");
    store::TRetention retention;
    retention.FRawMs = 3 * Day;
    Writer("b")->Retain(retention, T0 + 10 * Day);
    EXPECT_EQ(Count(*Reader("b"), "AI_00", T0, T0 + 10 * Day), 3u * 48) << "whole days dropped";
    EXPECT_EQ(Count(*Reader("a"), "AI_00", T0, T0 + 10 * Day), 480u) << "other plants keep theirs";
    EXPECT_EQ(Count(*Reader("c"), "AI_00", T0, T0 + 10 * Day), 480u);
    std::string after =
        FCluster.Sql("SELECT count(*) FROM pg_tables WHERE tablename LIKE 'kvthist_sample_p%\\_%'");
    EXPECT_EQ(std::stoi(before) - std::stoi(after), 7) << before << after;
}
