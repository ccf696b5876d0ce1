#include <gtest/gtest.h>
#include <sqlite3.h>

#include "StoreFixture.h"
#include "tests/support/TTempDir.h"
#include "tools/store/TStore.h"

namespace {

store::TJournalEntry Entry(int64_t timeMs, const std::string& kind, const std::string& subject,
                           const std::string& login = "") {
    store::TJournalEntry entry;
    entry.FTimeMs = timeMs;
    entry.FKind = kind;
    entry.FSubject = subject;
    entry.FValue = "1";
    entry.FLogin = login;
    entry.FText = "a note, with 'quotes'; DROP TABLE journal";
    return entry;
}

}  // namespace

TEST(Journal, EntriesComeBackInOrderAndSurviveReopening) {
    TTempDir dir;
    store::TStoreOptions options = Options(dir / "plant.db", "plant1");
    {
        auto writer = store::OpenStore(options);
        writer->AppendJournal(Entry(2000, "ack", "TANK_HIGH", "operator1"));
        writer->AppendJournal(Entry(1000, "raise", "TANK_HIGH"));
        writer->AppendJournal(Entry(2000, "write", "DO_005", "operator2"));
        writer->AppendJournal(Entry(3000, "raise", "DOOR"));
    }
    options.FReadOnly = true;
    auto reader = store::OpenStore(options);
    auto all = reader->ReadJournal(Range(0, 10000));
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0].FKind, "raise");
    // Same time: the order they were appended in.
    EXPECT_EQ(all[1].FKind, "ack");
    EXPECT_EQ(all[1].FLogin, "operator1");
    EXPECT_EQ(all[1].FPlant, "plant1");
    EXPECT_EQ(all[1].FText, "a note, with 'quotes'; DROP TABLE journal");
    EXPECT_EQ(all[2].FSubject, "DO_005");
    EXPECT_LT(all[1].FSequence, all[2].FSequence);

    auto range = reader->ReadJournal(Range(2000, 3000));
    ASSERT_EQ(range.size(), 2u);
    auto one = reader->ReadJournal(Range(0, 10000, 10000, "TANK_HIGH"));
    ASSERT_EQ(one.size(), 2u);
    auto newest = reader->ReadJournal(Range(0, 10000, 2, "", true));
    ASSERT_EQ(newest.size(), 2u);
    EXPECT_EQ(newest[0].FSubject, "DOOR");
    EXPECT_EQ(newest[1].FSubject, "DO_005");
}

TEST(Journal, RetentionRemovesOnlyOldEntries) {
    TTempDir dir;
    auto s = store::OpenStore(Options(dir / "plant.db", "p"));
    s->AppendJournal(Entry(1000, "raise", "A"));
    s->AppendJournal(Entry(5000, "raise", "B"));
    store::TRetention retention;
    retention.FJournalMs = 2000;
    s->Retain(retention, 6000);
    auto left = s->ReadJournal(Range(0, 10000));
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].FSubject, "B");
}

TEST(Journal, BatchGoesInWholeInOrderOrNotAtAll) {
    TTempDir dir;
    const std::string path = dir / "plant.db";
    auto s = store::OpenStore(Options(path, "p"));
    s->AppendJournal(Entry(1000, "raise", "BEFORE"));
    s->AppendJournalBatch({});
    // A store that refuses the middle entry of a batch, as a full disk or a lost lock would.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TRIGGER refuse BEFORE INSERT ON journal WHEN NEW.subject = "
                           "'REFUSED' BEGIN SELECT RAISE(ABORT, 'refused'); END",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    const std::vector<store::TJournalEntry> refused = {
        Entry(2000, "raise", "A"), Entry(2000, "raise", "REFUSED"), Entry(2000, "raise", "C")};
    EXPECT_THROW(s->AppendJournalBatch(refused), store::EStoreError);
    EXPECT_EQ(s->ReadJournal(Range(0, 10000)).size(), 1u) << "none of a failed batch stays";
    ASSERT_EQ(sqlite3_exec(db, "DROP TRIGGER refuse", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);

    // The same batch handed again goes in once, in its order, after what was there.
    s->AppendJournalBatch(refused);
    s->AppendJournal(Entry(2000, "ack", "A", "operator1"));
    const auto all = s->ReadJournal(Range(0, 10000));
    ASSERT_EQ(all.size(), 5u);
    const char* subjects[] = {"BEFORE", "A", "REFUSED", "C", "A"};
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].FSubject, subjects[i]) << i;
        EXPECT_EQ(all[i].FPlant, "p");
        if (i > 0) {
            EXPECT_LT(all[i - 1].FSequence, all[i].FSequence);
        }
    }
    EXPECT_EQ(all[2].FText, "a note, with 'quotes'; DROP TABLE journal");
}
