/*
 * Turns the raw bytes of a request into a TServerRequest, or into one whose Exception says why it
 * is refused. The function code picks the table and direction first, then the address and the
 * second word are read, and the meaning of that word depends on the function: a value for single
 * writes, a count otherwise. Lengths are checked before the bytes they cover are touched. Whether
 * the addresses exist is not decided here.
 */
#include "TServerRequest.h"

#include <modbus/modbus.h>

#include "TLimits.h"

namespace kvtmodbus {

namespace {

// Modbus sends words high byte first: 0x01 0x2C is 300.
int Word(const uint8_t* p) {
    return p[0] << 8 | p[1];
}

// Function 43: only MEI type 14 is offered. Codes 2 and 3 (regular, extended) are answered
// with the basic objects, as a device of basic conformity must.
TServerRequest DecodeIdentification(const uint8_t* pdu, int length) {
    TServerRequest request;
    request.Function = EncapsulatedInterface;
    // The type is tested before the length, so that another MEI type is refused as an illegal
    // function however long its request is.
    if (length < 2 || pdu[1] != DeviceIdentificationType) {
        request.Exception = MODBUS_EXCEPTION_ILLEGAL_FUNCTION;
    } else if (length != 4 || pdu[2] < DeviceIdStream || pdu[2] > DeviceIdIndividual) {
        request.Exception = MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE;
    } else {
        request.DeviceIdCode = pdu[2];
        request.ObjectId = pdu[3];
    }
    return request;
}

}  // namespace

TServerRequest DecodeRequest(const uint8_t* pdu, int length) {
    TServerRequest request;
    // The returned copy keeps what was decoded so far, so a refused request still carries its
    // function code, and its address once that has been read.
    const auto refuse = [&](int exception) {
        request.Exception = exception;
        return request;
    };
    if (length < 1) {
        return refuse(MODBUS_EXCEPTION_ILLEGAL_FUNCTION);
    }
    request.Function = pdu[0];
    switch (request.Function) {
        case MODBUS_FC_READ_COILS:
            request.Table = TTable::Coil;
            break;
        case MODBUS_FC_READ_DISCRETE_INPUTS:
            request.Table = TTable::DiscreteInput;
            break;
        case MODBUS_FC_READ_HOLDING_REGISTERS:
            request.Table = TTable::HoldingRegister;
            break;
        case MODBUS_FC_READ_INPUT_REGISTERS:
            request.Table = TTable::InputRegister;
            break;
        case MODBUS_FC_WRITE_SINGLE_COIL:
        case MODBUS_FC_WRITE_MULTIPLE_COILS:
            request.Table = TTable::Coil;
            request.Write = true;
            break;
        case MODBUS_FC_WRITE_SINGLE_REGISTER:
        case MODBUS_FC_WRITE_MULTIPLE_REGISTERS:
            request.Table = TTable::HoldingRegister;
            request.Write = true;
            break;
        case EncapsulatedInterface:
            return DecodeIdentification(pdu, length);
        default:
            return refuse(MODBUS_EXCEPTION_ILLEGAL_FUNCTION);
    }
    // Function code, address and second word make 5 bytes, the least that any of the table
    // functions above needs.
    if (length < 5) {
        return refuse(MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE);
    }
    request.Address = Word(pdu + 1);
    const int second = Word(pdu + 3);
    switch (request.Function) {
        case MODBUS_FC_WRITE_SINGLE_COIL:
            // A single coil is written as 0xFF00 for on or 0 for off; Values then holds 1 or 0.
            if (second != 0xFF00 && second != 0) {
                return refuse(MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE);
            }
            request.Count = 1;
            request.Values = {static_cast<uint16_t>(second ? 1 : 0)};
            return request;
        case MODBUS_FC_WRITE_SINGLE_REGISTER:
            request.Count = 1;
            request.Values = {static_cast<uint16_t>(second)};
            return request;
        default:
            break;
    }
    request.Count = second;
    if (!request.Write) {
        // Bits are packed and registers are not, so the two kinds of table have different limits.
        const int limit = IsBitTable(request.Table) ? MaxReadBits : MaxReadRegisters;
        if (request.Count < 1 || request.Count > limit) {
            return refuse(MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE);
        }
        return request;
    }
    const bool bits = request.Function == MODBUS_FC_WRITE_MULTIPLE_COILS;
    const int limit = bits ? MaxWriteBits : MaxWriteRegisters;
    // Ten coils need (10 + 7) / 8 = 2 bytes, ten registers 20. In the test below, length < 6 must
    // stand before pdu[5] is read.
    const int bytes = bits ? (request.Count + 7) / 8 : request.Count * 2;
    // The byte count must agree with the count and with the bytes actually received.
    if (request.Count < 1 || request.Count > limit || length < 6 || pdu[5] != bytes ||
        length < 6 + bytes) {
        return refuse(MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE);
    }
    const uint8_t* data = pdu + 6;
    // Bits are taken lowest first: i = 9 is bit 1 of data[1]. For registers, i = 9 starts at
    // data[18].
    for (int i = 0; i < request.Count; ++i) {
        request.Values.push_back(bits ? static_cast<uint16_t>((data[i / 8] >> (i % 8)) & 1)
                                      : static_cast<uint16_t>(Word(data + 2 * i)));
    }
    return request;
}

}  // namespace kvtmodbus
