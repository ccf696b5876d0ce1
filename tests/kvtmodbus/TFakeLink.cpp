#include "TFakeLink.h"

#include <modbus/modbus.h>

namespace kvtmodbus::test {

int TFakeLink::Connect() {
    if (ConnectError != 0) {
        return ConnectError;
    }
    ++Connects;
    FOpen = true;
    return 0;
}

std::map<int, uint16_t>& TFakeLink::Table(TTable table) {
    switch (table) {
        case TTable::Coil:
            return Coils;
        case TTable::DiscreteInput:
            return Discrete;
        case TTable::InputRegister:
            return Inputs;
        case TTable::HoldingRegister:
            break;
    }
    return Holding;
}

int TFakeLink::Fault() {
    FClock.Now += RequestTime;
    if (!NextFaults.empty()) {
        const int error = NextFaults.front();
        NextFaults.pop_front();
        return error;
    }
    return FailWith;
}

int TFakeLink::Read(TTable table, int address, int count, uint16_t* values) {
    if (const int error = Fault(); error != 0) {
        return error;
    }
    auto& objects = Table(table);
    for (int i = 0; i < count; ++i) {
        const auto found = objects.find(address + i);
        values[i] = found != objects.end() ? found->second : 0;
    }
    return 0;
}

int TFakeLink::Write(TTable table, int address, int count, const uint16_t* values) {
    if (const int error = Fault(); error != 0) {
        return error;
    }
    for (int i = 0; table == TTable::Coil && i < count; ++i) {
        if (const auto refused = RefusedCoils.find(address + i); refused != RefusedCoils.end()) {
            return MODBUS_ENOBASE + refused->second;
        }
    }
    for (int i = 0; i < count; ++i) {
        Table(table)[address + i] = values[i];
        Writes.push_back(std::string(TableName(table)) + " " + std::to_string(address + i) + "=" +
                         std::to_string(values[i]));
    }
    return 0;
}

}  // namespace kvtmodbus::test
