#pragma once

#include <cstdint>
#include <vector>

#include "TMapEntry.h"

namespace kvtmodbus {

// One request to the server, decoded from its protocol data unit (function code first) before
// anything is read or written, so that a malformed one is refused whole.
struct TServerRequest {
    int Function = 0;
    bool Write = false;
    TTable Table = TTable::Coil;
    int Address = 0;
    int Count = 0;
    std::vector<uint16_t> Values;  // writes: one per object (bits as 0 or 1)
    int Exception = 0;             // nonzero: refuse with this exception code
    // Read device identification (function 43, MEI type 14): the access asked for and the first
    // object; Function is then DeviceIdentification and no table is touched.
    int DeviceIdCode = 0;
    int ObjectId = 0;
};

constexpr int EncapsulatedInterface = 0x2B;
constexpr int DeviceIdentificationType = 0x0E;
constexpr int DeviceIdStream = 1;      // basic objects, from ObjectId on
constexpr int DeviceIdIndividual = 4;  // the one object ObjectId

// pdu points at the function code; length counts the bytes from there to the end of the frame
// (without a serial checksum).
TServerRequest DecodeRequest(const uint8_t* pdu, int length);

}  // namespace kvtmodbus
