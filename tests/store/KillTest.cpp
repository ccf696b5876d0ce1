// A writer killed at any moment loses nothing its Flush or its journal batch acknowledged, keeps
// no part of a batch, and the file opens.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>

#include "StoreFixture.h"
#include "tests/support/TTempDir.h"

TEST(StoreKill, NothingAcknowledgedIsLost) {
    TTempDir dir;
    std::string path = dir / "p.db";
    store::OpenStore(Options(path, "p"));
    for (int round = 0; round < 3; ++round) {
        int pipeEnds[2];
        ASSERT_EQ(pipe(pipeEnds), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(pipeEnds[0]);
            auto s = store::OpenStore(Options(path, "p"));
            s->ResumeRecording(0, "restart");
            // Continues the count where the last writer's acknowledged samples ended.
            int64_t n = 0;
            auto names = s->Variables();
            if (std::find(names.begin(), names.end(), "n") != names.end()) {
                n = int64_t(s->Query(Query({"n"}, 0, 1000000000, 1)).FSeries[0].FBuckets[0].FCount);
            }
            for (;;) {
                for (int i = 0; i < 500; ++i, ++n) {
                    s->Append({"n", n, double(n)});
                    s->Append({"m" + std::to_string(n % 50), n, double(n) / 3});
                }
                s->Flush(n);
                if (write(pipeEnds[1], &n, sizeof n) != sizeof n) {
                    _exit(1);
                }
            }
        }
        close(pipeEnds[1]);
        int64_t acknowledged = 0;
        for (int i = 0; i < 5 + round * 3; ++i) {
            ASSERT_EQ(read(pipeEnds[0], &acknowledged, sizeof acknowledged),
                      ssize_t(sizeof acknowledged));
        }
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        close(pipeEnds[0]);

        auto s = store::OpenStore(Options(path, "p"));
        auto answer = s->Query(Query({"n"}, 0, 1000000000, 1));
        ASSERT_EQ(answer.FSeries[0].FBuckets.size(), 1u);
        const auto& b = answer.FSeries[0].FBuckets[0];
        EXPECT_GE(int64_t(b.FCount), acknowledged) << "round " << round;
        // No sample twice, none missing: 0 .. count-1 each once.
        EXPECT_EQ(b.FMin, 0);
        EXPECT_EQ(b.FMax, double(b.FCount - 1));
        EXPECT_EQ(b.FMean, double(b.FCount - 1) / 2);
    }
}

TEST(StoreKill, JournalBatchesAreWholeAndNoneAcknowledgedIsLost) {
    constexpr int BatchSize = 50;
    TTempDir dir;
    std::string path = dir / "p.db";
    store::OpenStore(Options(path, "p"));
    const auto batches = [&] {
        // Entries per batch number, from a fresh reader of the file.
        std::map<int64_t, int> counts;
        for (const auto& entry : store::OpenStore(Options(path, "p"))
                                     ->ReadJournal(Range(0, int64_t(1) << 50, 1000000))) {
            ++counts[std::stoll(entry.FSubject)];
        }
        return counts;
    };
    for (int round = 0; round < 3; ++round) {
        const int64_t first = int64_t(batches().size());
        int pipeEnds[2];
        ASSERT_EQ(pipe(pipeEnds), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(pipeEnds[0]);
            auto s = store::OpenStore(Options(path, "p"));
            for (int64_t k = first;; ++k) {
                std::vector<store::TJournalEntry> batch(BatchSize);
                for (int i = 0; i < BatchSize; ++i) {
                    batch[size_t(i)].FTimeMs = k;
                    batch[size_t(i)].FKind = "state";
                    batch[size_t(i)].FSubject = std::to_string(k);
                    batch[size_t(i)].FValue = std::to_string(i);
                }
                s->AppendJournalBatch(batch);
                if (write(pipeEnds[1], &k, sizeof k) != sizeof k) {
                    _exit(1);
                }
            }
        }
        close(pipeEnds[1]);
        int64_t acknowledged = -1;
        for (int i = 0; i < 5 + round * 3; ++i) {
            ASSERT_EQ(read(pipeEnds[0], &acknowledged, sizeof acknowledged),
                      ssize_t(sizeof acknowledged));
        }
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        close(pipeEnds[0]);

        const auto counts = batches();
        ASSERT_FALSE(counts.empty());
        EXPECT_GE(counts.rbegin()->first, acknowledged) << "round " << round;
        // Batches 0 .. last, each with all its entries.
        EXPECT_EQ(counts.rbegin()->first, int64_t(counts.size()) - 1) << "round " << round;
        for (const auto& [k, n] : counts) {
            EXPECT_EQ(n, BatchSize) << "batch " << k << ", round " << round;
        }
    }
}
