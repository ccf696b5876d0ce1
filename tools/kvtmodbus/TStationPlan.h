#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "TStationConfig.h"

namespace kvtmodbus {

// Consecutive objects of one table, read or written in one request.
struct TBlock {
    TTable Table = TTable::Coil;
    int Address = 0;
    int Count = 0;
    int First = 0;  // index of the first point it carries (in Inputs or Outputs)
    bool operator==(const TBlock&) const = default;
};

// One registry variable and the one object it is kept in step with.
struct TPoint {
    std::string Variable;
    TTable Table = TTable::Coil;
    int Address = 0;
    bool Inverted = false;
    int Line = 0;
};

// What a station's map asks of each cycle. Points are sorted by table and address, so that a
// block's points are consecutive.
struct TStationPlan {
    std::vector<TPoint> Inputs;
    std::vector<TPoint> Outputs;
    std::vector<TBlock> Reads;        // every input, in as few requests as the protocol allows
    std::vector<TBlock> OutputReads;  // every output, to read back what the station holds

    static TStationPlan Make(const TStationConfig& station);
};

// The points whose `due` flag is set, in requests of consecutive addresses within the protocol's
// limits for writes (a gap or an object not due ends a request: nothing unmapped or unchanged is
// written). points must be sorted by table and address.
std::vector<TBlock> WriteBlocks(const std::vector<TPoint>& points, const std::vector<bool>& due);

// Values between an object and a registry variable of kind KVTSH_KIND_BYTE or KVTSH_KIND_ANALOG.
int32_t RegistryValue(TTable table, uint16_t raw, bool inverted, int kind);
uint16_t ObjectValue(TTable table, int32_t value, int kind);

}  // namespace kvtmodbus
