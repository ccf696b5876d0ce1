/*
 * Checks the accessors of iod_mem against bytes put straight into a registry by variable name.
 * RegistryFixture has opened that registry and resolved the bases, so channel 17 of the inputs has
 * to come out as DI_017. Writes are judged twice, by the values left behind and by the change in
 * the library's own write counter. The closing test does without the fixture, to run with no
 * registry open.
 */
#include <cstdio>

#include "RegistryFixture.h"

namespace {

using AccessorTest = RegistryFixture;

TEST_F(AccessorTest, ReadAIWidensTheFirstTwoBytes) {
    struct Case {
        std::array<unsigned char, 4> bytes;
        int32_t value;
    };
    // The low byte comes first: 0x00, 0x80 is 0x8000, which sign-extends to -32768. Several rows
    // fill the last two bytes with other values to show that they do not leak into the result.
    const Case cases[] = {
        {{0xFF, 0xFF, 0x00, 0x00}, -1},    {{0x00, 0x80, 0x12, 0x34}, -32768},
        {{0xFF, 0x7F, 0xFF, 0xFF}, 32767}, {{0x00, 0x00, 0xFF, 0xFF}, 0},
        {{0x39, 0x30, 0x00, 0x00}, 12345},
    };
    uint8_t channel = 0;
    for (const Case& c : cases) {
        char name[8];
        std::snprintf(name, sizeof name, "AI_%02d", channel);
        Put(name, c.bytes);
        EXPECT_EQ(iod_mem::ReadAI(channel), c.value) << name;
        ++channel;
    }
    Put("AI_255", {0x00, 0x80, 0, 0});
    EXPECT_EQ(iod_mem::ReadAI(255), -32768);
}

TEST_F(AccessorTest, BinaryReadsReturnTheStoredByte) {
    Put("DI_000", {0x80, 0, 0, 0});
    Put("DI_017", {0x01, 0, 0, 0});
    Put("DO_255", {0x01, 0, 0, 0});
    Put("KVTConnectStatus", {0x02, 0, 0, 0});
    Put("KVTConnectIndikator", {0x01, 0, 0, 0});
    Put("KVTGetOutputRelay", {0xFF, 0, 0, 0});
    EXPECT_EQ(iod_mem::ReadDI(0), 0x80);
    EXPECT_EQ(iod_mem::ReadDI(17), 1);
    // The neighbour of DI_017 was not written, so an accessor that is off by one shows here.
    EXPECT_EQ(iod_mem::ReadDI(16), 0);
    EXPECT_EQ(iod_mem::ReadDO(255), 1);
    EXPECT_EQ(iod_mem::ReadDO(254), 0);
    EXPECT_EQ(iod_mem::GetConnectStatus(), 2);
    EXPECT_EQ(iod_mem::GetConnectIndikator(), 1);
    EXPECT_EQ(iod_mem::GetOutputRelay(), 0xFF);
}

TEST_F(AccessorTest, OutputWritesOnlyWhenBothSwitchesAreOn) {
    struct Case {
        bool writeSignalEnable;
        bool exitButtonEnable;
        bool allowed;
    };
    for (Case c : {Case{true, true, true}, Case{false, true, false}, Case{true, false, false},
                   Case{false, false, false}}) {
        Global::WriteSignalEnable = c.writeSignalEnable;
        Global::ExitButtonEnable = c.exitButtonEnable;
        ASSERT_EQ(iod_mem::WritesAllowed(), c.allowed);
        Put("DO_021", {0, 0, 0, 0});
        Put("DO_022", {1, 0, 0, 0});
        // Taken after both Put calls, whose writes would otherwise be counted as the accessors'
        // own.
        const KVTShCounters before = Counters();
        iod_mem::SetDO(21);
        iod_mem::ResetDO(22);
        const KVTShCounters after = Counters();
        EXPECT_EQ(after.writes - before.writes, c.allowed ? 2u : 0u)
            << "library calls with WriteSignalEnable " << c.writeSignalEnable
            << ", ExitButtonEnable " << c.exitButtonEnable;
        EXPECT_EQ(iod_mem::ReadDO(21), c.allowed ? 1 : 0);
        EXPECT_EQ(iod_mem::ReadDO(22), c.allowed ? 0 : 1);
        EXPECT_EQ(iod_mem::ReadDO(20) + iod_mem::ReadDO(23), 0) << "neighbours untouched";
    }
}

TEST(AccessorsClosed, ReadsWithoutARegistryGiveZero) {
    TTempRegistry registry;
    // The bases are globals that an earlier test in this process may have left resolved.
    iod_mem::AIBase = iod_mem::DIBase = iod_mem::DOBase = -1;
    EXPECT_EQ(iod_mem::ReadDI(3), 0);
    EXPECT_EQ(iod_mem::ReadDO(3), 0);
    EXPECT_EQ(iod_mem::ReadAI(3), 0);
    EXPECT_EQ(iod_mem::GetConnectStatus(), 0);
    EXPECT_EQ(iod_mem::GetOutputRelay(), 0);
}

}  // namespace
