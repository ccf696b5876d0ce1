// The change sequence, waiting for it, and telling which variables changed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "KVTSh.h"
#include "tests/support/TTempRegistry.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Must equal the ring size the library uses: the test for lost changes writes one more than this,
// and ChangeLogSize is computed from it.
constexpr uint32_t RingSize = 4096;  // changes the registry keeps

// A timeout of 0 returns at once whether or not the sequence is 0, and both ways deliver the
// current value, so the result code can be ignored.
uint32_t Sequence() {
    uint32_t sequence = 0;
    KVTShWaitChange(0, 0, &sequence);
    return sequence;
}

// The value is passed as four bytes whatever the kind; the registry takes the first byte or the
// first two of them.
void Write(const char* name, int32_t value) {
    ASSERT_EQ(KVTShWriteVarName(name, &value), 0) << name;
}

int32_t Id(const char* name) {
    return KVTShGetIdentVarName(name);
}

// Result and upTo are handed out separately because a failed call still says where to go on. A
// negative result gives an empty list.
std::vector<int32_t> ChangedSince(uint32_t since, uint32_t capacity, int32_t& result,
                                  uint32_t& upTo) {
    std::vector<int32_t> ids(capacity);
    result = KVTShChangedSince(since, ids.data(), capacity, &upTo);
    ids.resize(result > 0 ? static_cast<size_t>(result) : 0);
    return ids;
}

// The sequence number is left out because ReadChanges has already checked it, which lets tests
// compare just variable and value.
struct TChange {
    int32_t id;
    int32_t value;
    bool operator==(const TChange&) const = default;
};

std::vector<TChange> ReadChanges(uint32_t since, uint32_t capacity, int32_t& result,
                                 uint32_t& upTo) {
    std::vector<KVTShChange> raw(capacity);
    result = KVTShReadChanges(since, raw.data(), capacity, &upTo);
    std::vector<TChange> changes;
    for (int32_t i = 0; i < result; ++i) {
        // The sum is unsigned and wraps as the sequence does: after 0xFFFFFFFE the first change is
        // 0xFFFFFFFF and the second 0.
        EXPECT_EQ(raw[i].sequence, since + 1 + static_cast<uint32_t>(i)) << "in order, no gaps";
        changes.push_back({raw[i].id, raw[i].value});
    }
    return changes;
}

// Each test gets its own registry. Tests that close it on the way open it again, so that TearDown
// has one to close.
class ChangeTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(KVTShOpen(nullptr), 0); }
    void TearDown() override { KVTShClose(); }

    TTempRegistry FRegistry;
};

TEST_F(ChangeTest, OnlyAWriteThatChangesAValueRaisesTheSequence) {
    struct Case {
        const char* name;
        int32_t value;
        bool changes;
    };
    // The cases build on each other in this order. 0x7FFFFFFB has the low 16 bits FFFB, which is
    // -5, the value AI_03 already holds; 0x0301 begins with byte 01, so DO_007 stays 1. DI_000 is
    // still at its initial 0.
    const Case cases[] = {
        {"DO_007", 1, true},  {"DO_007", 1, false}, {"DO_007", 0x0301, false},  // first byte only
        {"DO_007", 0, true},  {"AI_03", -5, true},  {"AI_03", 0x7FFFFFFB, false},  // same 16 bits
        {"AI_03", -5, false}, {"DI_000", 0, false}, {"AI_03", 0, true},
    };
    for (const Case& c : cases) {
        const uint32_t before = Sequence();
        Write(c.name, c.value);
        uint32_t after = 0;
        // With a timeout of 0 the call is a plain comparison: 0 if the sequence moved on from
        // before, a timeout if it did not.
        const int32_t result = KVTShWaitChange(before, 0, &after);
        EXPECT_EQ(result, c.changes ? 0 : KVTSH_E_TIMEOUT) << c.name << "=" << c.value;
        EXPECT_EQ(after, before + (c.changes ? 1 : 0)) << c.name << "=" << c.value;
    }
}

TEST_F(ChangeTest, WaitReturnsAtOnceOnAnotherSequenceAndTimesOutOnTheSame) {
    const uint32_t now = Sequence();
    uint32_t seen = 12345;
    // The sequence asked about is ahead of the real one, and -1 sets no time limit, so this would
    // hang if the wait looked for a larger number and not for a different one.
    EXPECT_EQ(KVTShWaitChange(now + 1, -1, &seen), 0) << "no wait when the sequence differs";
    EXPECT_EQ(seen, now);
    EXPECT_EQ(KVTShWaitChange(now, 30, &seen), KVTSH_E_TIMEOUT);
    EXPECT_EQ(seen, now);
    EXPECT_EQ(KVTShWaitChange(now, 0, nullptr), KVTSH_E_TIMEOUT);
    KVTShClose();
    EXPECT_EQ(KVTShWaitChange(now, 0, &seen), KVTSH_E_NOT_OPEN);
    EXPECT_EQ(KVTShChangedSince(now, nullptr, 0, &seen), KVTSH_E_NOT_OPEN);
    ASSERT_EQ(KVTShOpen(nullptr), 0);
}

TEST_F(ChangeTest, AWriteInAnotherProcessWakesTheWaiter) {
    // Taken before the fork, so the child's write cannot come before the starting point, however
    // the two processes are scheduled.
    const uint32_t seen = Sequence();
    const pid_t writer = ::fork();
    if (writer == 0) {
        // The child has the registry mapped as its parent had it; it writes while the parent
        // sleeps: first a value already there, which must not wake anybody, then a change.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const int32_t zero = 0, one = 1;
        KVTShWriteVarName("DI_042", &zero);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        KVTShWriteVarName("DI_043", &one);
        ::_exit(0);
    }
    uint32_t now = 0;
    const int32_t result = KVTShWaitChange(seen, 20000, &now);
    int status = -1;
    ::waitpid(writer, &status, 0);
    ASSERT_EQ(result, 0);
    // Exactly one step: the zero written to DI_042 was already there and must not have counted.
    EXPECT_EQ(now, seen + 1);
    int32_t listed = 0;
    uint32_t upTo = 0;
    EXPECT_THAT(ChangedSince(seen, 16, listed, upTo), ElementsAre(Id("DI_043")));
    EXPECT_EQ(upTo, seen + 1);
}

TEST_F(ChangeTest, AWaitingThreadWakesOnAWriteAndOnClose) {
    // The write round comes first because the close round leaves no registry open.
    for (bool close : {false, true}) {
        const uint32_t seen = Sequence();
        // Starts as 1, which neither round expects, so a wait that stored nothing would be
        // noticed.
        int32_t result = 1;
        std::thread waiter([&] { result = KVTShWaitChange(seen, -1, nullptr); });
        // Gives the thread time to fall asleep. If it starts late the results are the same: the
        // sequence already differs after the write, and the registry is no longer open after the
        // close.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (close) {
            ASSERT_EQ(KVTShClose(), 0);
        } else {
            Write("DO_100", 1);
        }
        // The join makes the thread's result safe to read here.
        waiter.join();
        EXPECT_EQ(result, close ? KVTSH_E_NOT_OPEN : 0) << (close ? "close" : "write");
    }
    ASSERT_EQ(KVTShOpen(nullptr), 0);
}

TEST_F(ChangeTest, ChangedSinceListsEachVariableOnceAndReadChangesEveryValue) {
    const uint32_t since = Sequence();
    Write("DO_001", 1);
    Write("AI_05", -300);
    Write("DO_001", 0);  // undone at once
    Write("DO_001", 1);
    Write("DI_255", 255);
    Write("AI_05", -300);  // no change
    const int32_t created = KVTShCreateVar("Press.Force", KVTSH_KIND_ANALOG);
    ASSERT_GE(created, 0);

    int32_t result = 0;
    uint32_t upTo = 0;
    // The order is that of the first change: DO_001 changed first, third and fourth but appears
    // once, at the front. Creating a variable counts as a change as well, which makes six in all.
    EXPECT_THAT(ChangedSince(since, 16, result, upTo),
                ElementsAre(Id("DO_001"), Id("AI_05"), Id("DI_255"), created));
    EXPECT_EQ(upTo, since + 6);
    // A list that does not fit is not cut short but refused as a whole, unlike ReadChanges further
    // down, which hands out parts.
    EXPECT_THAT(ChangedSince(since, 3, result, upTo), ElementsAre()) << "4 do not fit into 3";
    EXPECT_EQ(result, KVTSH_E_CHANGES_LOST);
    EXPECT_EQ(upTo, since + 6) << "where to go on from after reading everything";

    // All six steps with their values, including the 0 that DO_001 held only briefly and the
    // initial 0 of the created variable.
    const std::vector<TChange> all{{Id("DO_001"), 1}, {Id("AI_05"), -300}, {Id("DO_001"), 0},
                                   {Id("DO_001"), 1}, {Id("DI_255"), 255}, {created, 0}};
    EXPECT_THAT(ReadChanges(since, 16, result, upTo), ElementsAreArray(all));
    EXPECT_EQ(upTo, since + 6);
    // A short buffer takes them in parts, each part saying where the next begins.
    std::vector<TChange> parts;
    // With room for 4, the first round returns four changes and moves from to since + 4, and the
    // second returns the remaining two.
    for (uint32_t from = since; from != since + 6; from = upTo) {
        const std::vector<TChange> part = ReadChanges(from, 4, result, upTo);
        // Without progress the loop would never end, so an empty or failed part stops the test.
        ASSERT_GT(result, 0);
        parts.insert(parts.end(), part.begin(), part.end());
    }
    EXPECT_THAT(parts, ElementsAreArray(all));
    EXPECT_THAT(ReadChanges(since + 6, 4, result, upTo), ElementsAre());
    EXPECT_EQ(result, 0);
}

TEST_F(ChangeTest, ChangesPastTheRingAreReportedLost) {
    const uint32_t since = Sequence();
    const int32_t id = Id("AI_07");
    // Writes 1 to 4097, each different from the last, so the sequence rises by 4097 and just the
    // first change drops out of the ring.
    for (int32_t i = 1; i <= static_cast<int32_t>(RingSize) + 1; ++i) {
        Write("AI_07", i);
    }
    const uint32_t now = since + RingSize + 1;
    int32_t result = 0;
    uint32_t upTo = 0;
    ChangedSince(since, 16, result, upTo);
    EXPECT_EQ(result, KVTSH_E_CHANGES_LOST);
    // Even when changes are lost, upTo gives the current sequence, so a caller can read all values
    // and go on from there.
    EXPECT_EQ(upTo, now);
    ReadChanges(since, 16, result, upTo);
    EXPECT_EQ(result, KVTSH_E_CHANGES_LOST);
    EXPECT_EQ(upTo, now);
    // The last RingSize are still there; the oldest of them is the second write.
    EXPECT_THAT(ChangedSince(since + 1, 16, result, upTo), ElementsAre(id));
    const std::vector<TChange> first = ReadChanges(since + 1, 1, result, upTo);
    EXPECT_THAT(first, ElementsAre(TChange{id, 2}));
    // A sequence from the future (another registry's, say) cannot be answered either.
    ReadChanges(now + 5, 16, result, upTo);
    EXPECT_EQ(result, KVTSH_E_CHANGES_LOST);
}

// Image surgery on a closed registry file: where the change log sits.
std::vector<char> Load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

// Truncating matters when the new image is shorter, or the old end of the file would remain.
void Store(const std::string& path, const std::vector<char>& image) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(image.data(), image.size());
}

// With 4096 entries of 8 bytes this comes to 32832 bytes, counted back from the end of the file.
constexpr size_t ChangeLogSize = 64 + RingSize * 8;  // its header, then the ring

TEST_F(ChangeTest, TheSequenceWrapsAroundWithoutLosingChanges) {
    // The file is edited only while closed, and opened again afterwards so that the library works
    // on the changed image.
    ASSERT_EQ(KVTShClose(), 0);
    std::vector<char> image = Load(FRegistry.Path());
    const uint32_t start = 0xFFFFFFFEu;
    // The sequence is the first field of the log header, so it lies exactly ChangeLogSize bytes
    // before the end.
    std::memcpy(image.data() + image.size() - ChangeLogSize, &start, sizeof start);
    Store(FRegistry.Path(), image);
    ASSERT_EQ(KVTShOpen(nullptr), 0);

    ASSERT_EQ(Sequence(), start);
    // From 0xFFFFFFFE the four writes give 0xFFFFFFFF, 0, 1 and 2, so the ring is read across the
    // wrap.
    for (int32_t value : {1, 2, 3, 4}) {
        Write("DO_050", value);
    }
    EXPECT_EQ(Sequence(), 2u);
    int32_t result = 0;
    uint32_t upTo = 0;
    const int32_t id = Id("DO_050");
    EXPECT_THAT(ReadChanges(start, 16, result, upTo),
                ElementsAre(TChange{id, 1}, TChange{id, 2}, TChange{id, 3}, TChange{id, 4}));
    EXPECT_EQ(upTo, 2u);
}

TEST_F(ChangeTest, ARegistryOfTheFirstVersionWorksButCannotTellChanges) {
    ASSERT_EQ(KVTShClose(), 0);
    std::vector<char> image = Load(FRegistry.Path());
    // A version 1 file has no change log, so it is cut off the end and the rest stays as it is.
    image.resize(image.size() - ChangeLogSize);
    const uint32_t version = 1;
    const uint64_t size = image.size();
    // The header holds the version at offset 8 and the 64-bit file size at offset 16; both are set
    // to describe the shortened file.
    std::memcpy(image.data() + 8, &version, sizeof version);
    std::memcpy(image.data() + 16, &size, sizeof size);
    Store(FRegistry.Path(), image);

    ASSERT_EQ(KVTShOpen(nullptr), 0);
    KVTShInfo info{};
    ASSERT_EQ(KVTShGetInfo(&info), 0);
    EXPECT_EQ(info.version, 1u);
    Write("DO_003", 1);
    int32_t value = 0;
    EXPECT_EQ(KVTShReadVarName("DO_003", &value), 0);
    EXPECT_EQ(value, 1);
    uint32_t sequence = 0;
    // Plain reads and writes work above, but without a log the change calls answer with a format
    // error at once and do not wait.
    EXPECT_EQ(KVTShWaitChange(0, 10, &sequence), KVTSH_E_FORMAT);
    int32_t ids[4];
    EXPECT_EQ(KVTShChangedSince(0, ids, 4, &sequence), KVTSH_E_FORMAT);
    EXPECT_EQ(std::filesystem::file_size(FRegistry.Path()), size) << "the file stays as it was";
}

}  // namespace
