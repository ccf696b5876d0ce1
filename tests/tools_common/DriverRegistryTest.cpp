// The drivers' shared registry core: values as the registry keeps them, the link's order, and a
// registry it cannot use.
#include <gtest/gtest.h>

#include <climits>
#include <fstream>

#include "tests/support/RegistryChanges.h"
#include "tests/support/TTempRegistry.h"
#include "tools/common/RegistryValue.h"
#include "tools/common/TDriverRegistry.h"

namespace tools {
namespace {

// The table lists the lowest byte first and is checked in both directions. -32768 is 0xFFFF8000 as
// 32 bits, hence 00 80 FF FF.
TEST(RegistryValue, EncodesLittleEndianAndDecodesBack) {
    const struct {
        int32_t Value;
        TValueBuffer Bytes;
    } cases[] = {
        {0, {0, 0, 0, 0}},
        {1, {1, 0, 0, 0}},
        {255, {0xFF, 0, 0, 0}},
        {-1, {0xFF, 0xFF, 0xFF, 0xFF}},
        {-32768, {0x00, 0x80, 0xFF, 0xFF}},
        {0x12345678, {0x78, 0x56, 0x34, 0x12}},
        {INT32_MIN, {0, 0, 0, 0x80}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EncodeValue(c.Value), c.Bytes) << c.Value;
        EXPECT_EQ(DecodeValue(c.Bytes), c.Value) << c.Value;
    }
}

// A byte variable keeps the low byte, an analog one the signed low 16 bits.
TEST(TDriverRegistry, ValuesReadBackAsTheRegistryKeepsThem) {
    // Declared before the registry, so the path is exported before the registry opens and the
    // directory outlives it.
    TTempRegistry temp;
    TDriverRegistry registry("test_tools_common", false);
    const int32_t byte = TDriverRegistry::Resolve("DI_000");
    const int32_t analog = TDriverRegistry::Resolve("AI_00");
    // The rows beyond each range show the cut: 256 is 0x100, whose low byte is 0; 65535 is 0xFFFF,
    // which reads as -1 in signed 16 bits; 0x12345 loses its leading 1.
    const struct {
        int32_t Id, Written, Read;
    } cases[] = {
        {byte, 1, 1},
        {byte, 255, 255},
        {byte, 256, 0},
        {byte, -1, 255},
        {analog, -1, -1},
        {analog, 32767, 32767},
        {analog, -32768, -32768},
        {analog, 65535, -1},
        {analog, 0x12345, 0x2345},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TDriverRegistry::Write(c.Id, c.Written), 0);
        EXPECT_EQ(TDriverRegistry::Read(c.Id), c.Read) << c.Id << " " << c.Written;
    }
    const auto found = TDriverRegistry::Find("AI_00");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->Id, analog);
    // An unknown or empty name gives an empty result from Find(), while Resolve() throws for one.
    EXPECT_FALSE(TDriverRegistry::Find("AI_256"));
    EXPECT_FALSE(TDriverRegistry::Find(""));
    // Pins the size of the variable table, so a change to the number of variables must be matched
    // here.
    EXPECT_EQ(TDriverRegistry::Variables().size(), 772u);
    EXPECT_THROW(TDriverRegistry::Resolve("NoSuchVariable"), ERegistryError);
    EXPECT_FALSE(TDriverRegistry::Lost());
}

TEST(TDriverRegistry, RefusesAFileThatIsNoRegistry) {
    TTempRegistry temp;
    // The file must be in place before the registry is opened, as the test is about existing
    // content that does not fit.
    std::ofstream(temp.Path(), std::ios::binary) << std::string(5000, 'x');
    try {
        TDriverRegistry registry("test_tools_common", true);
        FAIL() << "opened a file that is no registry";
    } catch (const EDriverBusy&) {
        FAIL() << "reported a busy lease for a file that is no registry";
    } catch (const ERegistryError& e) {
        // rfind() with position 0 matches at the very start or not at all, so the message must
        // begin with this text while the rest stays free.
        EXPECT_EQ(std::string(e.what()).rfind("cannot open the registry: ", 0), 0u) << e.what();
    }
}

// Whoever reads the link status as down never finds its indicator still on, and whoever reads
// the indicator as on finds the status up.
TEST(TDriverRegistry, LinkIndicatorIsNeverOnWhileTheStatusReadsDown) {
    using test_support::ChangesSince;
    using test_support::CurrentSequence;
    using test_support::TChanges;
    TTempRegistry registry;
    TDriverRegistry driver("test_tools_common", true);
    const int32_t status = TDriverRegistry::Id("KVTConnectStatus");
    const int32_t indicator = TDriverRegistry::Id("KVTConnectIndikator");
    for (int round = 0; round < 2; ++round) {
        uint32_t seen = CurrentSequence();
        driver.WriteLink(true, true);
        EXPECT_EQ(ChangesSince(seen), (TChanges{{status, 1}, {indicator, 1}}));
        seen = CurrentSequence();
        driver.WriteLink(false, false);
        EXPECT_EQ(ChangesSince(seen), (TChanges{{indicator, 0}, {status, 0}}));
    }
}

}  // namespace
}  // namespace tools
