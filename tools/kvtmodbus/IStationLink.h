#pragma once

#include <cstdint>

#include "TMapEntry.h"

namespace kvtmodbus {

// What a station talks to: TStationLink over libmodbus, or a test's fake. Errors are errno or
// libmodbus codes (TStationLink::IsException and ErrorText read them); a protocol exception n is
// MODBUS_ENOBASE + n.
class IStationLink {
  public:
    virtual ~IStationLink() = default;

    // 0, or the error that kept it from connecting.
    virtual int Connect() = 0;
    virtual void Close() = 0;
    virtual bool Open() const = 0;
    // Drops what is left of a garbled answer on a serial line.
    virtual void Flush() = 0;
    // Reads count objects, one value per object (bits as 0 or 1); 0 or the error.
    virtual int Read(TTable table, int address, int count, uint16_t* values) = 0;
    // Writes count coils (values 0 or 1) or holding registers; 0 or the error.
    virtual int Write(TTable table, int address, int count, const uint16_t* values) = 0;
};

}  // namespace kvtmodbus
