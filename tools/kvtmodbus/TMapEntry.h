#pragma once

#include <string>

namespace kvtmodbus {

// The four object tables of the protocol, addressed from 0 as on the wire.
enum class TTable { Coil, DiscreteInput, InputRegister, HoldingRegister };

bool IsBitTable(TTable table);
const char* TableName(TTable table);  // as written in the map: coil, discrete, input, holding

// What a registry variable is to the plant.
enum class TVariableKind {
    BinaryInput,   // DI_nnn
    BinaryOutput,  // DO_nnn
    AnalogInput,   // AI_nn
    RelayRequest,  // KVTSetOutputRelay
    RelayState,    // KVTGetOutputRelay
    Other,         // any other variable, by name
};

// One line of a station's map: Count consecutive registry variables to Count consecutive
// objects of one table. Inputs go from the station to the registry, outputs the other way.
struct TMapEntry {
    TVariableKind Kind = TVariableKind::Other;
    std::string Name;      // Other: the variable's name; otherwise empty
    int FirstChannel = 0;  // DI/DO/AI: channel of the first variable
    int Count = 1;
    TTable Table = TTable::Coil;
    int Address = 0;
    bool Inverted = false;  // bit inputs only: the registry gets the opposite
    int Line = 0;           // in the configuration file, for messages

    bool IsOutput() const;
    // The registry name of the entry's i-th variable: "DI_005", "AI_07", "KVTSetOutputRelay".
    std::string VariableName(int i) const;
};

}  // namespace kvtmodbus
