#include <gtest/gtest.h>

#include <fstream>

#include "StoreFixture.h"
#include "tests/support/TTempDir.h"
#include "tests/support/WholeFile.h"
#include "tools/store/TStore.h"

using store::EStoreError;
using store::EStoreFault;

namespace {

store::EStoreFault FaultOpening(const store::TStoreOptions& options) {
    try {
        store::OpenStore(options);
    } catch (const EStoreError& error) {
        return error.Fault();
    }
    ADD_FAILURE() << options.FLocation << " opened";
    return EStoreFault::BadRequest;
}

}  // namespace

TEST(SqliteStore, SamplesComeBackAsBuckets) {
    TTempDir dir;
    auto s = store::OpenStore(Options(dir / "plant.db", "p"));
    for (int i = 0; i < 10; ++i) {
        s->Append({"AI_001", 1000 * i, 10.0 + i * 0.5});
    }
    s->Flush(10000);
    auto answer = s->Query(Query({"AI_001"}, 0, 10000, 2));
    EXPECT_EQ(answer.FBucketMs, 5000);
    ASSERT_EQ(answer.FSeries.size(), 1u);
    const auto& b = answer.FSeries[0].FBuckets;
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[0].FCount, 5u);
    EXPECT_DOUBLE_EQ(b[0].FMin, 10.0);
    EXPECT_DOUBLE_EQ(b[0].FMax, 12.0);
    EXPECT_DOUBLE_EQ(b[0].FMean, 11.0);
    EXPECT_DOUBLE_EQ(b[1].FLast, 14.5);
    EXPECT_FALSE(b[1].FGapBefore);
}

TEST(SqliteStore, ForeignOrDamagedFilesAreRefusedAndLeftWhole) {
    TTempDir dir;
    struct Row {
        const char* FName;
        std::string FContent;
    } rows[] = {
        {"text", "this is not a database at all, but it is somebody's file\n"},
        {"header", std::string("SQLite format 3\0", 16) + std::string(200, 'x')},
    };
    for (const Row& row : rows) {
        std::string path = dir / row.FName;
        std::ofstream(path, std::ios::binary) << row.FContent;
        EXPECT_EQ(FaultOpening(Options(path, "p")), EStoreFault::Refused) << row.FName;
        EXPECT_EQ(ReadAll(path), row.FContent) << row.FName;
    }
}

TEST(SqliteStore, AnotherPlantsStoreIsRefused) {
    TTempDir dir;
    store::OpenStore(Options(dir / "plant.db", "north"));
    EXPECT_EQ(FaultOpening(Options(dir / "plant.db", "south")), EStoreFault::Refused);
    EXPECT_EQ(FaultOpening(Options(dir / "none.db", "", true)), EStoreFault::Unavailable);
}
