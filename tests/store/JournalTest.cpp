#include <gtest/gtest.h>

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
