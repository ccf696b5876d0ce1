#include "TStationPlan.h"

#include <algorithm>

#include "TLimits.h"
#include "tools/common/TValueRange.h"

namespace kvtmodbus {

namespace {

int ReadLimit(TTable table) {
    return IsBitTable(table) ? MaxReadBits : MaxReadRegisters;
}

int WriteLimit(TTable table) {
    return IsBitTable(table) ? MaxWriteBits : MaxWriteRegisters;
}

bool Before(const TPoint& a, const TPoint& b) {
    return a.Table != b.Table ? a.Table < b.Table : a.Address < b.Address;
}

// Blocks over the chosen points: a new block starts at another table, a gap in the addresses,
// or when the limit is reached.
template <typename TChosen, typename TLimit>
std::vector<TBlock> Blocks(const std::vector<TPoint>& points, TChosen chosen, TLimit limit) {
    std::vector<TBlock> blocks;
    for (int i = 0; i < static_cast<int>(points.size()); ++i) {
        if (!chosen(i)) {
            continue;
        }
        const TPoint& point = points[i];
        if (!blocks.empty()) {
            TBlock& last = blocks.back();
            // The address test alone is not enough: with addresses 5, 5, 6 and the second point
            // not due, 6 follows 5, but the points are not side by side, so a new block starts.
            if (last.Table == point.Table && last.Address + last.Count == point.Address &&
                last.First + last.Count == i && last.Count < limit(point.Table)) {
                ++last.Count;
                continue;
            }
        }
        blocks.push_back({point.Table, point.Address, 1, i});
    }
    return blocks;
}

}  // namespace

TStationPlan TStationPlan::Make(const TStationConfig& station) {
    TStationPlan plan;
    for (const auto& entry : station.Entries) {
        auto& points = entry.IsOutput() ? plan.Outputs : plan.Inputs;
        for (int i = 0; i < entry.Count; ++i) {
            points.push_back({entry.VariableName(i), entry.Table, entry.Address + i, entry.Inverted,
                              entry.Line});
        }
    }
    std::sort(plan.Inputs.begin(), plan.Inputs.end(), Before);
    std::sort(plan.Outputs.begin(), plan.Outputs.end(), Before);
    plan.Reads = Blocks(
        plan.Inputs, [](int) { return true; }, ReadLimit);
    plan.OutputReads = Blocks(
        plan.Outputs, [](int) { return true; }, ReadLimit);
    return plan;
}

std::vector<TBlock> WriteBlocks(const std::vector<TPoint>& points, const std::vector<bool>& due) {
    return Blocks(
        points, [&](int i) { return due[i]; }, WriteLimit);
}

int32_t RegistryValue(TTable table, uint16_t raw, bool inverted, int kind) {
    if (IsBitTable(table)) {
        return (raw != 0) != inverted ? 1 : 0;
    }
    if (kind == KVTSH_KIND_ANALOG) {
        return static_cast<int16_t>(raw);
    }
    // A byte variable holds 0 to 255: a larger register value saturates rather than wrapping.
    return std::min<int32_t>(raw, tools::TValueRange::Of(kind).Max);
}

uint16_t ObjectValue(TTable table, int32_t value, int kind) {
    if (IsBitTable(table)) {
        return value != 0 ? 1 : 0;
    }
    if (kind == KVTSH_KIND_ANALOG) {
        // Keeps the low 16 bits: -1 goes out as 0xFFFF, which RegistryValue turns back into -1.
        return static_cast<uint16_t>(static_cast<int16_t>(value));
    }
    return static_cast<uint16_t>(value & 0xFF);
}

}  // namespace kvtmodbus
