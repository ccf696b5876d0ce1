#include "TServerConnection.h"

#include "SendAll.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

namespace kvtmodbus {

namespace {

using TClock = std::chrono::steady_clock;

// The header's length counts the unit and the PDU: at least a function code, at most what a
// 260-byte frame holds.
constexpr int MinHeaderCount = 2;
// 260 - 6 = 254: one unit byte and 253 PDU bytes. This bound also keeps Fill from writing past
// FFrame.
constexpr int MaxHeaderCount = TServerConnection::MaxFrame - 6;

}  // namespace

TServerConnection::TServerConnection(int socket, std::chrono::milliseconds idleTimeout,
                                     std::chrono::milliseconds frameTimeout)
    : FSocket(socket), FIdleTimeout(idleTimeout), FFrameTimeout(frameTimeout) {}

TServerConnection::TRead TServerConnection::Fill(int want, TClock::time_point deadline,
                                                 TRead onTimeout) {
    while (FLength < want) {
        // Rounded up, so that a remaining fraction of a millisecond still waits instead of
        // counting as a time-out.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - TClock::now()).count();
        if (left <= 0) {
            return onTimeout;
        }
        pollfd ready{FSocket, POLLIN, 0};
        // The cap keeps the cast to int in range; a longer wait simply goes round the loop again.
        const int polled = poll(&ready, 1, static_cast<int>(std::min<long long>(left, 60'000)));
        if (polled < 0 && errno != EINTR) {
            return TRead::Closed;
        }
        if (polled <= 0) {
            continue;
        }
        const ssize_t got =
            recv(FSocket, FFrame + FLength, static_cast<std::size_t>(want - FLength), MSG_DONTWAIT);
        // After a positive poll, recv may still find nothing to read; that is retried, while 0
        // means the peer has closed.
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
            return TRead::Closed;
        }
        FLength += got > 0 ? static_cast<int>(got) : 0;
    }
    return TRead::Frame;
}

TServerConnection::TRead TServerConnection::Read() {
    FLength = 0;
    // A silent client may wait up to the idle time-out; once a frame has begun, all of it must
    // come within the frame time-out, so a peer that drips bytes cannot hold the slot.
    TRead read = Fill(1, TClock::now() + FIdleTimeout, TRead::Idle);
    if (read != TRead::Frame) {
        return read;
    }
    if (OnFrameBegins) {
        OnFrameBegins();
    }
    const auto frameDeadline = TClock::now() + FFrameTimeout;
    read = Fill(HeaderLength, frameDeadline, TRead::Cut);
    if (read != TRead::Frame) {
        return read;
    }
    const int count = FFrame[4] << 8 | FFrame[5];
    if (FFrame[2] != 0 || FFrame[3] != 0 || count < MinHeaderCount || count > MaxHeaderCount) {
        return TRead::Malformed;
    }
    return Fill(6 + count, frameDeadline, TRead::Cut);
}

bool TServerConnection::Reply(const std::vector<uint8_t>& pdu) {
    const std::size_t count = pdu.size() + 1;
    uint8_t out[MaxFrame];
    if (pdu.empty() || 6 + count > sizeof out) {
        return false;
    }
    std::copy(FFrame, FFrame + 2, out);  // the request's transaction identifier
    out[2] = 0;
    out[3] = 0;
    out[4] = static_cast<uint8_t>(count >> 8);
    out[5] = static_cast<uint8_t>(count & 0xFF);
    out[6] = FFrame[6];
    std::copy(pdu.begin(), pdu.end(), out + HeaderLength);
    return SendAll(FSocket, out, 6 + count) == 0;
}

// An exception reply repeats the function code with its top bit set: 0x03 becomes 0x83.
bool TServerConnection::ReplyException(int exception) {
    return Reply(
        {static_cast<uint8_t>(FFrame[HeaderLength] | 0x80), static_cast<uint8_t>(exception)});
}

}  // namespace kvtmodbus
