#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "IStationLink.h"

namespace kvtmodbus::test {

using TClock = std::chrono::steady_clock;

// The test's clock: it moves only when the test (or a fake link's request) moves it.
struct TFakeClock {
    TClock::time_point Now = TClock::time_point() + std::chrono::hours(1);
    TClock::time_point operator()() const { return Now; }
};

// A station in memory, for TStation without a network: its four tables and the faults a test
// sets. Every request moves the clock on by RequestTime, so a slow station is a setting here,
// not a wait. A write to a refused coil is answered with its exception and writes none of the
// request, as a station checks a request whole.
class TFakeLink final : public IStationLink {
  public:
    explicit TFakeLink(TFakeClock& clock) : FClock(clock) {}

    int Connect() override;
    void Close() override { FOpen = false; }
    bool Open() const override { return FOpen; }
    void Flush() override {}
    int Read(TTable table, int address, int count, uint16_t* values) override;
    int Write(TTable table, int address, int count, const uint16_t* values) override;

    std::map<int, uint16_t>& Table(TTable table);

    std::map<int, uint16_t> Coils, Discrete, Inputs, Holding;  // by address; missing reads 0
    int ConnectError = 0;                                      // Connect fails with it while set
    int FailWith = 0;                 // while set, every request fails with it
    std::deque<int> NextFaults;       // the next requests fail with these, one each
    std::map<int, int> RefusedCoils;  // coil address: the exception a write to it gets
    TClock::duration RequestTime = std::chrono::milliseconds(1);

    int Connects = 0;
    std::vector<std::string> Writes;  // "coil 3=1", one per object written

  private:
    int Fault();

    TFakeClock& FClock;
    bool FOpen = false;
};

}  // namespace kvtmodbus::test
