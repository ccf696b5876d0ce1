/*
 * Sends the input through a socket pair as one client's byte stream and checks each frame the
 * connection takes from it: the header, the bytes themselves, then the decoded request. The same
 * input then goes straight to the decoder, which so also meets bytes that no frame would carry.
 * Both routes end in CheckDecoded, and the first problem found is returned as text; an empty
 * string means none.
 */
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "FuzzChecks.h"
#include "TLimits.h"
#include "TServerConnection.h"
#include "TServerIdentity.h"
#include "TServerRequest.h"

namespace fuzz {

namespace {

using kvtmodbus::TServerRequest;

// What the server acts on must be what the frame says, within the protocol's limits.
std::string CheckDecoded(const TServerRequest& request, int pduLength) {
    // A request with an exception holds nothing to act on, so its other fields are not judged.
    if (request.Exception != 0) {
        return {};
    }
    if (request.Function == kvtmodbus::EncapsulatedInterface) {
        const kvtmodbus::TServerIdentity identity{"vendor", "product", "1.0.0"};
        const auto reply = identity.Reply(request);
        // 253 bytes is the longest PDU Modbus allows.
        if (reply.empty() || reply.size() > 253) {
            return "a device identification reply of " + std::to_string(reply.size()) + " bytes";
        }
        return {};
    }
    const bool bits = kvtmodbus::IsBitTable(request.Table);
    const int limit = request.Write
                          ? (bits ? kvtmodbus::MaxWriteBits : kvtmodbus::MaxWriteRegisters)
                          : (bits ? kvtmodbus::MaxReadBits : kvtmodbus::MaxReadRegisters);
    if (request.Count < 1 || request.Count > limit || request.Address < 0 ||
        request.Address > kvtmodbus::MaxAddress) {
        return "an accepted request of " + std::to_string(request.Count) + " objects at " +
               std::to_string(request.Address);
    }
    if (request.Write && static_cast<int>(request.Values.size()) != request.Count) {
        return "a write with another number of values than objects";
    }
    if (!request.Write && !request.Values.empty()) {
        return "a read that carries values";
    }
    // Function code, address and count or value take 5 bytes; a multiple write adds a byte count
    // and its data. Ten coils need 6 + 2 = 8 bytes, ten registers 6 + 20 = 26.
    const int needed =
        request.Function == MODBUS_FC_WRITE_MULTIPLE_COILS       ? 6 + (request.Count + 7) / 8
        : request.Function == MODBUS_FC_WRITE_MULTIPLE_REGISTERS ? 6 + 2 * request.Count
                                                                 : 5;
    if (needed > pduLength) {
        return "a request accepted from a PDU shorter than its fields";
    }
    for (const uint16_t value : request.Values) {
        if (bits && value > 1) {
            return "a bit written as " + std::to_string(value);
        }
    }
    return {};
}

}  // namespace

std::string CheckServerRequest(std::string_view data) {
    // The bytes as one client's stream: every frame read from it is decoded as the server would.
    int ends[2];
    // A failed socketpair says nothing about the input, so it counts as no problem.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        return {};
    }
    const ssize_t wrote = write(ends[1], data.data(), data.size());
    // With the writing end closed, the stream ends after the last byte instead of leaving the
    // reader waiting for more.
    close(ends[1]);
    std::string problem;
    if (wrote != static_cast<ssize_t>(data.size())) {
        close(ends[0]);
        return {};  // more than the socket's buffer: nothing the server would see in one go
    }
    kvtmodbus::TServerConnection connection(ends[0], std::chrono::milliseconds(1000),
                                            std::chrono::milliseconds(1000));
    std::size_t taken = 0;
    while (problem.empty() && connection.Read() == kvtmodbus::TServerConnection::TRead::Frame) {
        const uint8_t* frame = connection.Frame();
        const int count = frame[4] << 8 | frame[5];
        // The count takes in the unit byte and the PDU but not the 6 bytes before them: 0 and 6 in
        // bytes 4 and 5 mean 12 bytes in all.
        if (frame[2] != 0 || frame[3] != 0 || connection.Length() != 6 + count ||
            connection.PduLength() < 1 || connection.Length() > 260) {
            problem = "a frame of " + std::to_string(connection.Length()) +
                      " bytes whose header says " + std::to_string(count);
            break;
        }
        // taken advances only past bytes that matched, so it cannot pass the end of data, where
        // substr would throw.
        if (std::string_view(reinterpret_cast<const char*>(frame),
                             static_cast<std::size_t>(connection.Length())) !=
            data.substr(taken, static_cast<std::size_t>(connection.Length()))) {
            problem = "a frame that is not the bytes received";
            break;
        }
        taken += static_cast<std::size_t>(connection.Length());
        problem = CheckDecoded(kvtmodbus::DecodeRequest(connection.Pdu(), connection.PduLength()),
                               connection.PduLength());
    }
    close(ends[0]);
    // The decoder alone, also on what no frame would carry.
    if (problem.empty()) {
        problem = CheckDecoded(
            kvtmodbus::DecodeRequest(reinterpret_cast<const uint8_t*>(data.data()),
                                     static_cast<int>(std::min<std::size_t>(data.size(), 253))),
            static_cast<int>(std::min<std::size_t>(data.size(), 253)));
    }
    return problem;
}

}  // namespace fuzz
