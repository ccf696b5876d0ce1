// How a station's map becomes requests, and how values cross between objects and the registry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KVTSh.h"
#include "TConfigReader.h"
#include "TStationPlan.h"

namespace kvtmodbus {
namespace {

// Wraps the map lines in a single station section, so a case states only what it maps. A parse
// error fails the test through EXPECT, since ASSERT cannot be used in a function that returns a
// value, and the empty plan then keeps at(0) from being reached without a station.
TStationPlan Plan(const std::string& map) {
    const auto result = ParseConfig("[s]\nHost=h\n" + map, "M.ini");
    EXPECT_TRUE(result.Ok()) << (result.Ok() ? "" : result.Errors.front());
    return result.Ok() ? TStationPlan::Make(result.Config.Stations.at(0)) : TStationPlan{};
}

TEST(StationPlan, ReadsInFewestRequests) {
    using T = TTable;
    const struct {
        const char* Map;
        // A block gives the table, first address, count and index of its first point among the
        // inputs. {InputRegister, 10, 8, 8} covers addresses 10 to 17 and fills inputs 8 to 15, as
        // AI_00-07 took 0 to 7.
        std::vector<TBlock> Reads;
    } cases[] = {
        // Touching entries, written in any order, merge into one request.
        {"DI_016-031 = discrete 16\nDI_000-015 = discrete 0\n", {{T::DiscreteInput, 0, 32, 0}}},
        // A gap or another table starts a new request.
        {"AI_00-07 = input 0\nAI_08-15 = input 10\nAI_16 = holding 18\n",
         {{T::InputRegister, 0, 8, 0},
          {T::InputRegister, 10, 8, 8},
          {T::HoldingRegister, 18, 1, 16}}},
        // 256 registers need three requests of at most 125.
        {"AI_00-255 = input 0\n",
         {{T::InputRegister, 0, 125, 0},
          {T::InputRegister, 125, 125, 125},
          {T::InputRegister, 250, 6, 250}}},
        // Outputs are never read; inputs from coils are.
        {"DO_000-015 = coil 0\nDI_000-007 = coil 16\nKVTGetOutputRelay = coil 24\n",
         {{T::Coil, 16, 9, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Map);
        EXPECT_EQ(Plan(c.Map).Reads, c.Reads);
    }
}

TEST(StationPlan, WritesOnlyWhatIsDueAndMapped) {
    using T = TTable;
    // Coils 0-3 and 5-6 mapped (4 is not), holding 10 and 11.
    const auto plan = Plan(
        "DO_000-003 = coil 0\nDO_004-005 = coil 5\nKVTSetOutputRelay = coil 7\n"
        "Press.A = holding 10\nPress.B = holding 11\n");
    // 4 + 2 + 1 coils and 2 registers. This has to be an ASSERT: the lines below index Outputs,
    // and each Due list holds nine flags to match.
    ASSERT_EQ(plan.Outputs.size(), 9u);
    // Index and address part here: output 4 sits at coil 5, because coil 4 is unmapped.
    EXPECT_EQ(plan.Outputs[4].Variable, "DO_004");
    EXPECT_EQ(plan.Outputs[6].Variable, "KVTSetOutputRelay");
    const struct {
        // One flag per output, in the order of plan.Outputs. In the second case flags 1, 3, 6 and
        // 8 give coils 1, 3 and 7 and register 11. Coil 2 is mapped but not due, so it splits its
        // neighbours instead of being written along with them.
        std::vector<bool> Due;
        std::vector<TBlock> Writes;
    } cases[] = {
        {{true, true, true, true, true, true, true, true, true},
         {{T::Coil, 0, 4, 0}, {T::Coil, 5, 3, 4}, {T::HoldingRegister, 10, 2, 7}}},
        {{false, true, false, true, false, false, true, false, true},
         {{T::Coil, 1, 1, 1},
          {T::Coil, 3, 1, 3},
          {T::Coil, 7, 1, 6},
          {T::HoldingRegister, 11, 1, 8}}},
        {{false, false, false, false, false, false, false, false, false}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WriteBlocks(plan.Outputs, c.Due), c.Writes);
    }
}

TEST(StationPlan, WritesWithinTheProtocolLimit) {
    // 256 holding registers of other variables cannot exist by name here; 256 coils can, and
    // a register run longer than 123 is built from points directly.
    std::vector<TPoint> points;
    for (int i = 0; i < 250; ++i) {
        points.push_back({"V" + std::to_string(i), TTable::HoldingRegister, i, false, 1});
    }
    // With every point due and no gap in the addresses, only the size limit can split the run: 250
    // = 123 + 123 + 4.
    const auto blocks = WriteBlocks(points, std::vector<bool>(points.size(), true));
    const std::vector<TBlock> expected = {{TTable::HoldingRegister, 0, 123, 0},
                                          {TTable::HoldingRegister, 123, 123, 123},
                                          {TTable::HoldingRegister, 246, 4, 246}};
    EXPECT_EQ(blocks, expected);
}

TEST(StationPlan, ValuesBetweenObjectsAndRegistry) {
    using T = TTable;
    constexpr int Byte = KVTSH_KIND_BYTE, Analog = KVTSH_KIND_ANALOG;
    const struct {
        T Table;
        uint16_t Raw;
        bool Inverted;
        // The variable's kind decides how a register is taken: Analog as signed 16 bits, so 0x8000
        // becomes 32768 - 65536 = -32768, and Byte as unsigned with a ceiling of 255.
        int Kind;
        int32_t Registry;
    } reads[] = {
        {T::DiscreteInput, 1, false, Byte, 1},
        {T::DiscreteInput, 1, true, Byte, 0},
        {T::Coil, 0, true, Byte, 1},
        {T::InputRegister, 0xFFFF, false, Analog, -1},
        {T::InputRegister, 0x8000, false, Analog, -32768},
        {T::HoldingRegister, 0x7FFF, false, Analog, 32767},
        {T::HoldingRegister, 200, false, Byte, 200},
        {T::HoldingRegister, 256, false, Byte, 255},  // saturates instead of wrapping to 0
        {T::DiscreteInput, 1, false, Analog, 1},
    };
    for (const auto& r : reads) {
        EXPECT_EQ(RegistryValue(r.Table, r.Raw, r.Inverted, r.Kind), r.Registry)
            << TableName(r.Table) << " " << r.Raw;
    }
    // The way back: a coil becomes 1 for any nonzero value, negative ones included, while a
    // register takes the two's complement, so -1 goes out as 0xFFFF.
    const struct {
        T Table;
        int32_t Registry;
        int Kind;
        uint16_t Raw;
    } writes[] = {
        {T::Coil, 0, Byte, 0},
        {T::Coil, 7, Byte, 1},
        {T::Coil, -1, Analog, 1},
        {T::HoldingRegister, -1, Analog, 0xFFFF},
        {T::HoldingRegister, -32768, Analog, 0x8000},
        {T::HoldingRegister, 255, Byte, 255},
    };
    for (const auto& w : writes) {
        EXPECT_EQ(ObjectValue(w.Table, w.Registry, w.Kind), w.Raw)
            << TableName(w.Table) << " " << w.Registry;
    }
}

}  // namespace
}  // namespace kvtmodbus
