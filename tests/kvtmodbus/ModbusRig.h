#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/BinDir.h"
#include "tests/support/TChild.h"
#include "tests/support/TTempDir.h"
#include "tests/support/WaitFor.h"

namespace kvtmodbus::test {

using namespace std::chrono_literals;

// The pymodbus station of station.py: a Modbus TCP server on a free loopback port (or on the
// given one), or an RTU server on a serial device.
class TStationProcess {
  public:
    TStationProcess() = default;
    explicit TStationProcess(const std::string& errorFile, int port = 0,
                             const std::string& rtuDevice = "", const std::string& units = "1");
    int Port() const { return FPort; }
    bool Ready() const { return FReady; }
    // Sends a command and returns its one-line answer.
    std::string Command(const std::string& line);
    TChild& Process() { return FChild; }

  private:
    TChild FChild;
    int FPort = 0;
    bool FReady = false;
};

std::string SourceDir();

// Registry access for the tests (the registry must be open in this process).
int32_t Read(const char* name);
void Write(const char* name, int32_t value);

// A loopback listening socket on a free port.
int ListenLoopback(int& port);

}  // namespace kvtmodbus::test
