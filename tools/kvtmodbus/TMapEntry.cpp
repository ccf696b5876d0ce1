/*
 * Derives what a map entry leaves implicit, the direction of its data and the registry names of
 * its variables, by switching on Kind.
 */
#include "TMapEntry.h"

#include <cstdio>

namespace kvtmodbus {

bool IsBitTable(TTable table) {
    return table == TTable::Coil || table == TTable::DiscreteInput;
}

const char* TableName(TTable table) {
    switch (table) {
        case TTable::Coil:
            return "coil";
        case TTable::DiscreteInput:
            return "discrete";
        case TTable::InputRegister:
            return "input";
        case TTable::HoldingRegister:
            return "holding";
    }
    // Reached only by a value outside the enumeration.
    return "?";
}

bool TMapEntry::IsOutput() const {
    switch (Kind) {
        case TVariableKind::BinaryOutput:
        case TVariableKind::RelayRequest:
            return true;
        // A variable known only by name has no direction of its own, so the table decides: coils
        // and holding registers, which a master can write, make it an output.
        case TVariableKind::Other:
            return Table == TTable::Coil || Table == TTable::HoldingRegister;
        default:
            return false;
    }
}

// i counts from 0: with FirstChannel 5 and i 2, a binary input gives DI_007 and an analog one
// AI_07.
std::string TMapEntry::VariableName(int i) const {
    char name[16];
    switch (Kind) {
        case TVariableKind::BinaryInput:
            std::snprintf(name, sizeof name, "DI_%03d", FirstChannel + i);
            return name;
        case TVariableKind::BinaryOutput:
            std::snprintf(name, sizeof name, "DO_%03d", FirstChannel + i);
            return name;
        case TVariableKind::AnalogInput:
            std::snprintf(name, sizeof name, "AI_%02d", FirstChannel + i);
            return name;
        case TVariableKind::RelayRequest:
            return "KVTSetOutputRelay";
        case TVariableKind::RelayState:
            return "KVTGetOutputRelay";
        case TVariableKind::Other:
            break;
    }
    return Name;
}

}  // namespace kvtmodbus
