#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

namespace kvtmodbus {

// One client's socket, framed by the MBAP header's length so that every function code can be
// read whole, whether or not we offer it. Waits with poll(), so a descriptor of any number works.
class TServerConnection {
  public:
    enum class TRead {
        Frame,      // a whole request is in Frame()
        Closed,     // the peer closed, or the socket failed
        Idle,       // no request began within the idle time-out
        Cut,        // a request begun was not finished within the frame time-out
        Malformed,  // protocol identifier not 0, or a length no frame can have
    };

    static constexpr int HeaderLength = 7;  // transaction, protocol, length, unit
    static constexpr int MaxFrame = 260;

    TServerConnection(int socket, std::chrono::milliseconds idleTimeout,
                      std::chrono::milliseconds frameTimeout);

    // Called when a request's first byte has come: from then on the client is busy, not idle.
    std::function<void()> OnFrameBegins;

    TRead Read();
    const uint8_t* Frame() const { return FFrame; }
    int Length() const { return FLength; }
    // The PDU (function code first) after the header of the frame last read.
    const uint8_t* Pdu() const { return FFrame + HeaderLength; }
    int PduLength() const { return FLength - HeaderLength; }

    // Sends a reply PDU to the frame last read, under its transaction and unit.
    bool Reply(const std::vector<uint8_t>& pdu);
    bool ReplyException(int exception);

  private:
    // Reads until `want` bytes are in the frame or the deadline passes.
    TRead Fill(int want, std::chrono::steady_clock::time_point deadline, TRead onTimeout);

    int FSocket;
    std::chrono::milliseconds FIdleTimeout;
    std::chrono::milliseconds FFrameTimeout;
    uint8_t FFrame[MaxFrame] = {};
    int FLength = 0;
};

}  // namespace kvtmodbus
