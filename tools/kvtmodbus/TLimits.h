#pragma once

#include <modbus/modbus.h>

#include "KVTSh.h"

namespace kvtmodbus {

// The registry's standard layout holds channels 0 to 255 of each kind.
constexpr int MaxChannel = 255;
constexpr int MaxAddress = 65535;
constexpr int MaxVariableName = KVTSH_NAME_MAX;

constexpr int MaxPollMs = 60000;
constexpr int MaxTimeoutMs = 60000;
constexpr int MaxLossAfter = 1000;
constexpr double MaxBlinkHz = 50;

constexpr int BaudRates[] = {1200,  2400,   4800,   9600,   19200, 38400,
                             57600, 115200, 230400, 460800, 921600};

// Objects per request, as the protocol's frame size allows.
constexpr int MaxReadBits = MODBUS_MAX_READ_BITS;
constexpr int MaxReadRegisters = MODBUS_MAX_READ_REGISTERS;
constexpr int MaxWriteBits = MODBUS_MAX_WRITE_BITS;
constexpr int MaxWriteRegisters = MODBUS_MAX_WRITE_REGISTERS;

}  // namespace kvtmodbus
