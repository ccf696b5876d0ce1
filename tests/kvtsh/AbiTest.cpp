/*
 * Checks the C interface of the variable registry from the caller's side, through raw byte
 * buffers, identifiers and return codes. The fixture tests start with a newly created registry
 * already open. The AbiClosed test opens and closes its own, because the refusals around those
 * calls are its subject, and the text test needs no registry at all. Values go in through one call
 * and are read back both by name and by identifier, so the two ways in are held to the same
 * result.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cstring>
#include <string>

#include "KVTSh.h"
#include "tests/support/TTempRegistry.h"

namespace {

using Bytes = std::array<unsigned char, 4>;

// FRegistry is built before SetUp and destroyed after TearDown, so the temporary registry is in
// place before the open and outlives the close.
class AbiTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(KVTShOpen("/opt/test/program"), 0); }
    void TearDown() override { KVTShClose(); }

    TTempRegistry FRegistry;
};

// The buffer starts as 0xEE bytes, which no expected result contains, so a byte the read leaves
// unwritten shows up in the comparison.
Bytes ReadBack(const char* name) {
    Bytes out{0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(KVTShReadVarName(name, out.data()), 0) << name;
    return out;
}

// A variable keeps only the low bytes of what is written, two for AI and one for the others, while
// a read fills all four bytes.
TEST_F(AbiTest, BufferSemanticsFollowTheKind) {
    struct Case {
        const char* name;
        Bytes written;
        Bytes read;
    };
    // AI values come back sign-extended: 34 12 AB CD keeps 0x1234, which is positive, so the upper
    // bytes read as zero, while FF FF 12 34 keeps -1 and reads as FF in all four. Byte variables
    // are zero-extended, so 0x80 stays 128 and does not turn negative.
    const Case cases[] = {
        {"AI_00", {0xFF, 0xFF, 0x12, 0x34}, {0xFF, 0xFF, 0xFF, 0xFF}},  // -1
        {"AI_01", {0x00, 0x80, 0x00, 0x00}, {0x00, 0x80, 0xFF, 0xFF}},  // -32768
        {"AI_02", {0xFF, 0x7F, 0xFF, 0xFF}, {0xFF, 0x7F, 0x00, 0x00}},  // 32767
        {"AI_255", {0x34, 0x12, 0xAB, 0xCD}, {0x34, 0x12, 0x00, 0x00}},
        {"DI_000", {0x80, 0xAA, 0xBB, 0xCC}, {0x80, 0x00, 0x00, 0x00}},
        {"DO_255", {0x01, 0xFF, 0xFF, 0xFF}, {0x01, 0x00, 0x00, 0x00}},
        {"KVTGetOutputRelay", {0xFF, 0x01, 0x00, 0x00}, {0xFF, 0x00, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(KVTShWriteVarName(c.name, c.written.data()), 0) << c.name;
        EXPECT_EQ(ReadBack(c.name), c.read) << c.name;
        // A fresh 0xEE buffer keeps the read by identifier from passing on bytes left by the read
        // by name.
        Bytes byId{0xEE, 0xEE, 0xEE, 0xEE};
        ASSERT_EQ(KVTShReadVar(KVTShGetIdentVarName(c.name), byId.data()), 0);
        EXPECT_EQ(byId, c.read) << c.name;
    }
    // A caller may pass a plain int32_t as the buffer, which works because the bytes are in the
    // host's little-endian order.
    int32_t asInt = 0;
    ASSERT_EQ(KVTShReadVarName("AI_01", &asInt), 0);
    EXPECT_EQ(asInt, -32768);
}

TEST_F(AbiTest, StandardLayoutHasConsecutiveIdentifiersPerKind) {
    struct Run {
        const char* format;
        int32_t kind;
    };
    // The widths are minimums: AI_%02d runs from AI_00 through AI_99 to AI_255, while the byte
    // names have three digits throughout.
    for (Run run : {Run{"AI_%02d", KVTSH_KIND_ANALOG}, Run{"DI_%03d", KVTSH_KIND_BYTE},
                    Run{"DO_%03d", KVTSH_KIND_BYTE}}) {
        char name[16];
        std::snprintf(name, sizeof name, run.format, 0);
        // Only number 0 is looked up freely; the others must follow it without a gap, so AI_07 has
        // to be base + 7.
        const int32_t base = KVTShGetIdentVarName(name);
        ASSERT_GE(base, 0) << name;
        for (int n = 0; n < 256; ++n) {
            std::snprintf(name, sizeof name, run.format, n);
            ASSERT_EQ(KVTShGetIdentVarName(name), base + n) << name;
            // One byte more than the longest name, for the terminating zero.
            char back[KVTSH_NAME_MAX + 1];
            int32_t kind = 0;
            ASSERT_EQ(KVTShVarInfo(base + n, back, sizeof back, &kind), 0);
            EXPECT_STREQ(back, name);
            EXPECT_EQ(kind, run.kind) << name;
        }
    }
    for (const char* name :
         {"KVTConnectStatus", "KVTConnectIndikator", "KVTSetOutputRelay", "KVTGetOutputRelay"}) {
        EXPECT_GE(KVTShGetIdentVarName(name), 0) << name;
    }
    KVTShInfo info;
    ASSERT_EQ(KVTShGetInfo(&info), 0);
    // Three runs of 256 variables plus the four named ones above make 772.
    EXPECT_EQ(info.count, 772u);
    EXPECT_EQ(info.created, 1u);
    EXPECT_EQ(std::string(info.path), FRegistry.Path());
    struct stat st {};
    ASSERT_EQ(::stat(FRegistry.Path().c_str(), &st), 0);
    // The mask drops the file type bits; what remains gives owner and group read and write, and
    // others nothing.
    EXPECT_EQ(st.st_mode & 0777, 0660u);
    EXPECT_EQ(static_cast<uint64_t>(st.st_size), info.fileSize);
}

TEST_F(AbiTest, UnknownVariablesClearTheReadBufferAndChangeNothing) {
    const std::string tooLong(KVTSH_NAME_MAX + 1, 'A');
    // Names must match exactly: one past the last number, a digit too many, lower case and a
    // trailing blank are each unknown, as is a name one character over the limit.
    for (const char* name : {"", "AI_256", "DI_0000", "ai_00", "AI_00 ", tooLong.c_str()}) {
        EXPECT_LT(KVTShGetIdentVarName(name), 0) << name;
        Bytes buffer{1, 2, 3, 4};
        EXPECT_EQ(KVTShReadVarName(name, buffer.data()), KVTSH_E_UNKNOWN) << name;
        // A caller that ignores the return code then sees zeros instead of its old buffer
        // contents.
        EXPECT_EQ(buffer, (Bytes{0, 0, 0, 0}));
        EXPECT_EQ(KVTShWriteVarName(name, buffer.data()), KVTSH_E_UNKNOWN);
    }
    KVTShInfo info;
    ASSERT_EQ(KVTShGetInfo(&info), 0);
    // Identifiers start at 0, so info.count is the first one that is not in use.
    for (int32_t id : {-1, -3602, static_cast<int32_t>(info.count), 1 << 30}) {
        Bytes buffer{1, 2, 3, 4};
        EXPECT_EQ(KVTShReadVar(id, buffer.data()), KVTSH_E_UNKNOWN) << id;
        EXPECT_EQ(buffer, (Bytes{0, 0, 0, 0}));
        EXPECT_EQ(KVTShWriteVar(id, buffer.data()), KVTSH_E_UNKNOWN) << id;
    }
    EXPECT_EQ(KVTShGetIdentVarName(nullptr), KVTSH_E_BAD_ARGUMENT);
    EXPECT_EQ(KVTShReadVar(0, nullptr), KVTSH_E_BAD_ARGUMENT);
    EXPECT_EQ(KVTShWriteVarName("DO_000", nullptr), KVTSH_E_BAD_ARGUMENT);
}

TEST(AbiClosed, CallsBeforeOpenAndAfterCloseFailAndTouchNothing) {
    TTempRegistry registry;
    // The same refusals must hold before the first open and after a close, so both states run
    // through one lambda.
    auto expectRefused = [](const char* when) {
        Bytes buffer{1, 2, 3, 4};
        EXPECT_EQ(KVTShReadVar(0, buffer.data()), KVTSH_E_NOT_OPEN) << when;
        EXPECT_EQ(KVTShReadVarName("DI_000", buffer.data()), KVTSH_E_NOT_OPEN) << when;
        // Unlike a read of an unknown variable, a read without an open registry leaves the buffer
        // alone.
        EXPECT_EQ(buffer, (Bytes{1, 2, 3, 4})) << when;
        EXPECT_EQ(KVTShWriteVar(0, buffer.data()), KVTSH_E_NOT_OPEN) << when;
        EXPECT_EQ(KVTShWriteVarName("DO_000", buffer.data()), KVTSH_E_NOT_OPEN) << when;
        EXPECT_LT(KVTShGetIdentVarName("DI_000"), 0) << when;
        EXPECT_EQ(KVTShClose(), KVTSH_E_NOT_OPEN) << when;
    };
    expectRefused("before open");
    // The refused calls must not have created the file as a side effect.
    EXPECT_FALSE(std::filesystem::exists(registry.Path()));
    ASSERT_EQ(KVTShOpen(nullptr), 0);
    // Opens are not counted: the second is refused, and the single close below is enough to end
    // the first.
    EXPECT_EQ(KVTShOpen(nullptr), KVTSH_E_ALREADY_OPEN);
    const Bytes one{1, 0, 0, 0};
    ASSERT_EQ(KVTShWriteVarName("DO_007", one.data()), 0);
    ASSERT_EQ(KVTShClose(), 0);
    expectRefused("after close");

    // Values live in the file, not in the process: a second open sees them, not created anew.
    ASSERT_EQ(KVTShOpen(nullptr), 0);
    EXPECT_EQ(ReadBack("DO_007"), one);
    KVTShInfo info;
    ASSERT_EQ(KVTShGetInfo(&info), 0);
    EXPECT_EQ(info.created, 0u);
    EXPECT_EQ(KVTShClose(), 0);
}

TEST_F(AbiTest, CreatedVariablesGetTheNextIdentifier) {
    KVTShInfo before;
    ASSERT_EQ(KVTShGetInfo(&before), 0);
    const int32_t a = KVTShCreateVar("Line2.Speed", KVTSH_KIND_ANALOG);
    // The next identifier equals the old count, so after the 772 standard variables this one gets
    // 772 and the next 773.
    ASSERT_EQ(a, static_cast<int32_t>(before.count));
    ASSERT_EQ(KVTShCreateVar("Line2.Run", KVTSH_KIND_BYTE), a + 1);
    EXPECT_EQ(KVTShGetIdentVarName("Line2.Speed"), a);
    const Bytes minusTwo{0xFE, 0xFF, 0x00, 0x00};
    ASSERT_EQ(KVTShWriteVar(a, minusTwo.data()), 0);
    EXPECT_EQ(ReadBack("Line2.Speed"), (Bytes{0xFE, 0xFF, 0xFF, 0xFF}));

    const std::string longest(KVTSH_NAME_MAX, 'x');
    EXPECT_GE(KVTShCreateVar(longest.c_str(), KVTSH_KIND_BYTE), 0);
    struct Refused {
        std::string name;
        int32_t kind;
        int32_t result;
    };
    // An existing name is refused whatever kind is asked for, as the second entry shows by asking
    // for another kind than the one it was created with.
    for (const Refused& r : {Refused{"DI_000", KVTSH_KIND_BYTE, KVTSH_E_EXISTS},
                             Refused{longest, KVTSH_KIND_ANALOG, KVTSH_E_EXISTS},
                             Refused{longest + "x", KVTSH_KIND_BYTE, KVTSH_E_BAD_ARGUMENT},
                             Refused{"", KVTSH_KIND_BYTE, KVTSH_E_BAD_ARGUMENT},
                             Refused{"A=B", KVTSH_KIND_BYTE, KVTSH_E_BAD_ARGUMENT},
                             Refused{"with space", KVTSH_KIND_BYTE, KVTSH_E_BAD_ARGUMENT},
                             Refused{"NoKind", 0, KVTSH_E_BAD_ARGUMENT},
                             Refused{"BadKind", 3, KVTSH_E_BAD_ARGUMENT}}) {
        EXPECT_EQ(KVTShCreateVar(r.name.c_str(), r.kind), r.result) << r.name;
    }
}

TEST_F(AbiTest, RegistryFillsUpCleanly) {
    KVTShInfo info;
    ASSERT_EQ(KVTShGetInfo(&info), 0);
    // Each name carries the identifier it should get, V772 being 772, so the lookup after the loop
    // can check the last slot by its number.
    for (uint32_t n = info.count; n < info.capacity; ++n) {
        ASSERT_GE(KVTShCreateVar(("V" + std::to_string(n)).c_str(), KVTSH_KIND_BYTE), 0) << n;
    }
    EXPECT_EQ(KVTShCreateVar("OneTooMany", KVTSH_KIND_BYTE), KVTSH_E_FULL);
    EXPECT_EQ(KVTShGetIdentVarName(("V" + std::to_string(info.capacity - 1)).c_str()),
              static_cast<int32_t>(info.capacity - 1));
    // The last standard variable must still be found at its old place once the table is full.
    EXPECT_EQ(KVTShGetIdentVarName("KVTGetOutputRelay"), 771);
}

// Failed calls count too: the unknown name is the second read and identifier -5 the one write.
// Lookups rise by one only, so the search inside a read by name is not counted as a lookup.
TEST_F(AbiTest, CountersCountEveryCall) {
    KVTShCounters before, after;
    ASSERT_EQ(KVTShGetCounters(&before), 0);
    Bytes buffer{};
    KVTShReadVar(0, buffer.data());
    KVTShReadVarName("nope", buffer.data());
    KVTShWriteVar(-5, buffer.data());
    KVTShGetIdentVarName("DI_000");
    ASSERT_EQ(KVTShGetCounters(&after), 0);
    EXPECT_EQ(after.reads - before.reads, 2u);
    EXPECT_EQ(after.writes - before.writes, 1u);
    EXPECT_EQ(after.lookups - before.lookups, 1u);
}

TEST(AbiText, EveryCodeHasText) {
    for (int32_t code : {0, -1, KVTSH_E_NOT_OPEN, KVTSH_E_UNKNOWN, KVTSH_E_BAD_ARGUMENT, KVTSH_E_IO,
                         KVTSH_E_FORMAT, KVTSH_E_ALREADY_OPEN, KVTSH_E_EXISTS, KVTSH_E_FULL,
                         KVTSH_E_MISSING, -99999}) {
        // Even a number that stands for no outcome used in these tests, such as -99999, must give
        // printable text and not null.
        ASSERT_NE(KVTShStrError(code), nullptr);
        EXPECT_GT(std::strlen(KVTShStrError(code)), 5u) << code;
    }
    EXPECT_STRNE(KVTShStrError(KVTSH_E_IO), KVTShStrError(KVTSH_E_FORMAT));
}

}  // namespace
