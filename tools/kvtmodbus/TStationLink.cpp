#include "TStationLink.h"

#include "SendAll.h"

#include <fcntl.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace kvtmodbus {

namespace {

// Room for the descriptors other stations' threads may open between the check and the connect.
constexpr int DescriptorMargin = 16;
// Stale answers read past before a request gives up on its own: a peer that keeps sending
// cannot hold the cycle beyond a few answers.
constexpr int MaxStaleAnswers = 8;

uint8_t FunctionCode(TTable table, bool write, int count) {
    if (write) {
        if (table == TTable::Coil) {
            return count == 1 ? 5 : 15;
        }
        return count == 1 ? 6 : 16;
    }
    switch (table) {
        case TTable::Coil:
            return 1;
        case TTable::DiscreteInput:
            return 2;
        case TTable::HoldingRegister:
            return 3;
        case TTable::InputRegister:
            break;
    }
    return 4;
}

void Put16(uint8_t* at, int value) {
    at[0] = static_cast<uint8_t>((value >> 8) & 0xFF);
    at[1] = static_cast<uint8_t>(value & 0xFF);
}

int Get16(const uint8_t* at) {
    return at[0] << 8 | at[1];
}

}  // namespace

TStationLink::TStationLink(const TStationConfig& config) : FConfig(config) {}

TStationLink::~TStationLink() {
    Close();
}

bool TStationLink::IsException(int error) {
    return error >= EMBXILFUN && error <= EMBXGTAR;
}

std::string TStationLink::ErrorText(int error) {
    if (error == EDescriptorTooHigh) {
        return "its descriptor would be near or above " + std::to_string(FD_SETSIZE) +
               ", which libmodbus cannot watch (select()); too many files are open";
    }
    if (error == EStaleAnswer) {
        return "an answer to another request (its transaction identifier is not the request's)";
    }
    return modbus_strerror(error);
}

int TStationLink::Connect() {
    Close();
    if (FConfig.IsRtu()) {
        FContext = modbus_new_rtu(FConfig.Device.c_str(), FConfig.Baud, FConfig.Parity,
                                  FConfig.DataBits, FConfig.StopBits);
    } else {
        FContext = modbus_new_tcp_pi(FConfig.Host.c_str(), std::to_string(FConfig.Port).c_str());
    }
    if (FContext == nullptr) {
        return errno;
    }
    const auto seconds = static_cast<uint32_t>(FConfig.TimeoutMs / 1000);
    const auto micros = static_cast<uint32_t>(FConfig.TimeoutMs % 1000 * 1000);
    modbus_set_response_timeout(FContext, seconds, micros);
    // Without a byte time-out libmodbus holds the whole answer to the response time-out (select()
    // counts the same time value down), so a station dripping its answer byte by byte fails.
    modbus_set_byte_timeout(FContext, 0, 0);
    // libmodbus watches the new descriptor with select() already while it connects, and FD_SET
    // beyond the set aborts the whole process: connect only while the descriptor it will get
    // (the lowest free one, give or take what other threads open meanwhile) is well below.
    int error = 0;
    const int lowest = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (lowest < 0) {
        error = errno;
    } else {
        close(lowest);
        if (lowest >= FD_SETSIZE - DescriptorMargin) {
            error = EDescriptorTooHigh;
        } else if (modbus_set_slave(FContext, FConfig.UnitId) != 0 ||
                   modbus_connect(FContext) != 0) {
            error = errno;
        } else if (modbus_get_socket(FContext) >= FD_SETSIZE) {
            error = EDescriptorTooHigh;
        }
    }
    if (error != 0) {
        Close();
    }
    return error;
}

void TStationLink::Close() {
    if (FContext != nullptr) {
        modbus_close(FContext);
        modbus_free(FContext);
        FContext = nullptr;
    }
}

void TStationLink::Flush() {
    if (FContext != nullptr) {
        modbus_flush(FContext);
    }
}

int TStationLink::Send(const uint8_t* request, int length) {
    if (FConfig.IsRtu()) {
        uint8_t raw[MODBUS_MAX_PDU_LENGTH + 1];
        raw[0] = static_cast<uint8_t>(FConfig.UnitId);
        std::copy(request, request + length, raw + 1);
        return modbus_send_raw_request(FContext, raw, length + 1) < 0 ? errno : 0;
    }
    // libmodbus sends every raw request under transaction 0, which leaves a duplicated answer
    // indistinguishable from the next one: frame it here with an identifier of our own.
    ++FTransaction;
    uint8_t adu[MODBUS_TCP_MAX_ADU_LENGTH];
    Put16(adu, FTransaction);
    Put16(adu + 2, 0);
    Put16(adu + 4, length + 1);
    adu[6] = static_cast<uint8_t>(FConfig.UnitId);
    std::copy(request, request + length, adu + 7);
    return SendAll(modbus_get_socket(FContext), adu, static_cast<std::size_t>(length + 7));
}

int TStationLink::Transact(const uint8_t* request, int length, const uint8_t*& pdu,
                           int& pduLength) {
    if (const int error = Send(request, length); error != 0) {
        return error;
    }
    int got = modbus_receive_confirmation(FContext, FAnswer);
    if (got < 0) {
        return errno;
    }
    if (!FConfig.IsRtu() && got >= 2 && Get16(FAnswer) != FTransaction) {
        // The stale answers still queued come before our own: read past them to it, so the
        // next request starts on a clean connection.
        for (int stale = 0; stale < MaxStaleAnswers; ++stale) {
            got = modbus_receive_confirmation(FContext, FAnswer);
            if (got < 2 || Get16(FAnswer) == FTransaction) {
                break;
            }
        }
        return EStaleAnswer;
    }
    const int header = modbus_get_header_length(FContext);
    const int trailer = FConfig.IsRtu() ? 2 : 0;  // the CRC
    pdu = FAnswer + header;
    pduLength = got - header - trailer;
    // libmodbus checks neither a Modbus TCP answer's unit nor its length field, and passes an
    // RTU answer from another address on as an empty one.
    if (got == 0 || FAnswer[header - 1] != FConfig.UnitId) {
        return EMBBADSLAVE;
    }
    if (pduLength < 2 ||
        (!FConfig.IsRtu() && (Get16(FAnswer + 2) != 0 || Get16(FAnswer + 4) != got - header + 1))) {
        return EMBBADDATA;
    }
    if (pdu[0] == (request[0] | 0x80)) {
        const int error = MODBUS_ENOBASE + pdu[1];
        return IsException(error) ? error : EMBBADEXC;
    }
    return pdu[0] == request[0] ? 0 : EMBBADDATA;
}

int TStationLink::Read(TTable table, int address, int count, uint16_t* values) {
    uint8_t request[5];
    request[0] = FunctionCode(table, false, count);
    Put16(request + 1, address);
    Put16(request + 3, count);
    const uint8_t* pdu = nullptr;
    int length = 0;
    if (const int error = Transact(request, sizeof request, pdu, length); error != 0) {
        return error;
    }
    const bool bits = IsBitTable(table);
    const int bytes = bits ? (count + 7) / 8 : 2 * count;
    if (pdu[1] != bytes || length != 2 + bytes) {
        return EMBBADDATA;
    }
    for (int i = 0; i < count; ++i) {
        values[i] = bits ? static_cast<uint16_t>((pdu[2 + i / 8] >> (i % 8)) & 1)
                         : static_cast<uint16_t>(Get16(pdu + 2 + 2 * i));
    }
    return 0;
}

int TStationLink::Write(TTable table, int address, int count, const uint16_t* values) {
    uint8_t request[MODBUS_MAX_PDU_LENGTH] = {};
    request[0] = FunctionCode(table, true, count);
    Put16(request + 1, address);
    int length = 5;
    if (count == 1) {
        Put16(request + 3, table == TTable::Coil ? (values[0] != 0 ? 0xFF00 : 0) : values[0]);
    } else {
        Put16(request + 3, count);
        const bool bits = table == TTable::Coil;
        const int bytes = bits ? (count + 7) / 8 : 2 * count;
        request[5] = static_cast<uint8_t>(bytes);
        for (int i = 0; i < count; ++i) {
            if (bits) {
                request[6 + i / 8] |= static_cast<uint8_t>((values[i] != 0 ? 1 : 0) << (i % 8));
            } else {
                Put16(request + 6 + 2 * i, values[i]);
            }
        }
        length = 6 + bytes;
    }
    const uint8_t* pdu = nullptr;
    int answered = 0;
    if (const int error = Transact(request, length, pdu, answered); error != 0) {
        return error;
    }
    // The answer repeats the address and the value (one object) or the count (several).
    if (answered != 5 || !std::equal(request + 1, request + 5, pdu + 1)) {
        return EMBBADDATA;
    }
    return 0;
}

}  // namespace kvtmodbus
