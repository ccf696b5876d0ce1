#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace kvtmodbus::test {

// A station of a few lines, for faults pymodbus does not play: it answers every request for
// discrete inputs (function 2) with all of them on and every request for input registers
// (function 4) with 1000 plus each register's address, over Modbus TCP on a free loopback port
// or over RTU on a serial device, and can drip its answers byte by byte, sign them with another
// unit id or send one answer in so many twice.
class TRawStation {
  public:
    TRawStation();                                 // Modbus TCP
    explicit TRawStation(const std::string& rtu);  // Modbus RTU on the device
    ~TRawStation();
    TRawStation(const TRawStation&) = delete;
    TRawStation& operator=(const TRawStation&) = delete;

    int Port() const { return FPort; }

    std::atomic<int> ByteDelayMs{0};     // between two bytes of an answer
    std::atomic<int> UnitOffset{0};      // added to the unit id of the request in the answer
    std::atomic<int> DuplicateEvery{0};  // every n-th answer is sent twice; 0: none
    std::atomic<int> Duplicated{0};      // answers sent twice so far
    std::atomic<int> Answered{0};        // requests answered so far

  private:
    void Serve();
    // Answers the first whole request in the buffer; false when there is none yet.
    bool Answer(int fd, std::string& buffer);

    bool FRtu = false;
    int FListening = -1;
    int FDevice = -1;
    int FPort = 0;
    std::atomic<bool> FStop{false};
    std::thread FThread;
};

}  // namespace kvtmodbus::test
