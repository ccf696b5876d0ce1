/*
 * Gives the tests a Modbus station to talk to, access to registry variables as plain integers, and
 * a listening loopback socket. The station is a Python child process whose first output line
 * decides whether it is ready, so the constructor waits for that line before any command can be
 * sent. After that, each command is one line out and one line back.
 */
#include "ModbusRig.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <utility>

#include "KVTSh.h"

namespace kvtmodbus::test {

TStationProcess::TStationProcess(const std::string& errorFile, int port,
                                 const std::string& rtuDevice, const std::string& units) {
    const char* script = std::getenv("OMNI_STATION_SCRIPT");
    // Without the environment variable, the script is looked for in the working directory.
    std::vector<std::string> argv = {"/usr/bin/python3", script ? script : "station.py", "--unit",
                                     units};
    if (rtuDevice.empty()) {
        argv.insert(argv.end(), {"--port", std::to_string(port)});
    } else {
        argv.insert(argv.end(), {"--rtu", rtuDevice});
    }
    FChild = TChild(argv, errorFile);
    // Python starts slowly on a loaded machine.
    const std::string first = FChild.ReadLine(30s);
    // A TCP station reports the port it listens on, so "PORT 1502" gives 1502; text that is no
    // number gives 0 and leaves the station not ready.
    if (first.rfind("PORT ", 0) == 0) {
        FPort = std::atoi(first.c_str() + 5);
        FReady = FPort > 0;
    } else {
        FReady = first == "READY";
    }
}

std::string TStationProcess::Command(const std::string& line) {
    FChild.WriteLine(line);
    return FChild.ReadLine(10s);
}

std::string SourceDir() {
    const char* source = std::getenv("OMNI_SOURCE_DIR");
    return source ? source : "..";
}

int32_t Read(const char* name) {
    // Zeroed first, so bytes that the read does not fill count as 0 in the value.
    std::array<unsigned char, 4> buffer{};
    KVTShReadVarName(name, buffer.data());
    int32_t value = 0;
    std::memcpy(&value, buffer.data(), sizeof value);
    return value;
}

void Write(const char* name, int32_t value) {
    const auto bits = static_cast<uint32_t>(value);
    // The low 16 bits go out, low byte first: 300 becomes 0x2C, 0x01, 0, 0.
    const std::array<unsigned char, 4> buffer{static_cast<unsigned char>(bits & 0xFF),
                                              static_cast<unsigned char>((bits >> 8) & 0xFF), 0, 0};
    KVTShWriteVarName(name, buffer.data());
}

int ListenLoopback(int& port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free one, which getsockname reads back below.
    address.sin_port = 0;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, 4) != 0) {
        throw std::runtime_error("cannot listen on loopback");
    }
    socklen_t size = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    port = ntohs(address.sin_port);
    // The caller owns the descriptor and has to close it.
    return fd;
}

}  // namespace kvtmodbus::test
