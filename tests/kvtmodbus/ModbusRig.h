#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/BinDir.h"
#include "tests/support/TTempDir.h"
#include "tests/support/WaitFor.h"

namespace kvtmodbus::test {

using namespace std::chrono_literals;

// A child process with its standard input and output on pipes and its standard error in a
// file. Killed (and reaped) when the object goes.
class TChild {
  public:
    TChild() = default;
    TChild(std::vector<std::string> argv, const std::string& errorFile);
    ~TChild();
    TChild(TChild&& other) noexcept;
    TChild& operator=(TChild&& other) noexcept;

    pid_t Pid() const { return FPid; }
    bool Running() const { return FPid > 0; }
    // One line of its output without the line end; empty when none came within the limit.
    std::string ReadLine(std::chrono::milliseconds limit = 5s);
    void WriteLine(const std::string& line);
    // Sends the signal and waits for the end; the exit code, 128 + signal when killed by one,
    // or -1 when it did not end within the limit (it is then killed).
    int Stop(int signal, std::chrono::milliseconds limit = 10s);

  private:
    void Reset();

    pid_t FPid = -1;
    int FIn = -1;
    int FOut = -1;
    std::string FBuffer;
};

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
