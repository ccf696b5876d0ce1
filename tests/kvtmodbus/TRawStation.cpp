#include "TRawStation.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "ModbusRig.h"

namespace kvtmodbus::test {

namespace {

uint16_t Crc16(const std::string& frame) {
    uint16_t crc = 0xFFFF;
    for (const unsigned char byte : frame) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1) != 0 ? static_cast<uint16_t>((crc >> 1) ^ 0xA001)
                                 : static_cast<uint16_t>(crc >> 1);
        }
    }
    return crc;
}

}  // namespace

TRawStation::TRawStation() {
    FListening = ListenLoopback(FPort);
    FThread = std::thread([this] { Serve(); });
}

TRawStation::TRawStation(const std::string& rtu) : FRtu(true) {
    FDevice = open(rtu.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    // Throws before the thread starts: the destructor does not run for a half-built object, so
    // nothing would join it.
    if (FDevice < 0) {
        throw std::runtime_error("cannot open " + rtu);
    }
    termios mode{};
    tcgetattr(FDevice, &mode);
    // Without raw mode the terminal layer could echo, translate or hold back binary bytes.
    cfmakeraw(&mode);
    tcsetattr(FDevice, TCSANOW, &mode);
    FThread = std::thread([this] { Serve(); });
}

TRawStation::~TRawStation() {
    // Stop, join, then close: the thread may use the descriptors until it ends.
    FStop.store(true);
    FThread.join();
    for (const int fd : {FListening, FDevice}) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

bool TRawStation::Answer(int fd, std::string& buffer) {
    const std::size_t header = FRtu ? 1 : 7;  // before the function code
    const std::size_t size =
        FRtu ? 8 : (buffer.size() < 6 ? 0 : 6 + (uint8_t(buffer[4]) << 8 | uint8_t(buffer[5])));
    if (size == 0 || buffer.size() < size || size < header + 5) {
        return false;
    }
    const std::string request = buffer.substr(0, size);
    buffer.erase(0, size);
    const int address = uint8_t(request[header + 1]) << 8 | uint8_t(request[header + 2]);
    const int count = uint8_t(request[header + 3]) << 8 | uint8_t(request[header + 4]);
    const bool registers = request[header] == 4;
    const int bytes = registers ? 2 * count : (count + 7) / 8;
    std::string pdu = {char(request[header]), char(bytes)};
    for (int i = 0; !registers && i < bytes; ++i) {
        pdu += char(i + 1 < bytes || count % 8 == 0 ? 0xFF : (1 << (count % 8)) - 1);
    }
    for (int i = 0; registers && i < count; ++i) {
        const int value = 1000 + address + i;
        pdu += {char(value >> 8), char(value & 0xFF)};
    }
    const char unit = char(uint8_t(request[header - 1]) + UnitOffset.load());
    std::string answer;
    if (FRtu) {
        answer = unit + pdu;
        const uint16_t crc = Crc16(answer);
        answer += {char(crc & 0xFF), char(crc >> 8)};
    } else {
        const std::size_t length = pdu.size() + 1;
        answer = request.substr(0, 4) + char(length >> 8) + char(length & 0xFF) + unit + pdu;
    }
    const int every = DuplicateEvery.load();
    if (++Answered % (every > 0 ? every : 1) == 0 && every > 0) {
        answer += answer;
        ++Duplicated;
    }
    if (ByteDelayMs.load() == 0) {
        // Whole, so that the answers do not wait on Nagle's algorithm byte by byte.
        const ssize_t sent = FRtu ? write(fd, answer.data(), answer.size())
                                  : send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
        (void)sent;  // a bridge that went away asks again
        return true;
    }
    for (const char byte : answer) {
        for (int waited = 0; waited < ByteDelayMs.load() && !FStop.load(); waited += 5) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        const ssize_t sent = FRtu ? write(fd, &byte, 1) : send(fd, &byte, 1, MSG_NOSIGNAL);
        if (sent != 1) {
            return true;  // the bridge went away; it asks again
        }
    }
    return true;
}

void TRawStation::Serve() {
    int client = -1;
    std::string buffer;
    while (!FStop.load()) {
        std::vector<pollfd> ready;
        if (FListening >= 0) {
            ready.push_back({FListening, POLLIN, 0});
        }
        const int peer = FRtu ? FDevice : client;
        if (peer >= 0) {
            ready.push_back({peer, POLLIN, 0});
        }
        if (poll(ready.data(), ready.size(), 20) <= 0) {
            continue;
        }
        if (FListening >= 0 && (ready[0].revents & POLLIN) != 0) {
            if (client >= 0) {
                close(client);  // the bridge reconnected: the old connection is done with
            }
            client = accept4(FListening, nullptr, nullptr, SOCK_CLOEXEC);
            // Half a request from the old connection must not run into the new one.
            buffer.clear();
            continue;
        }
        char chunk[512];
        const ssize_t got = read(peer, chunk, sizeof chunk);
        if (got <= 0) {
            if (!FRtu) {
                close(client);
                client = -1;
            }
            continue;
        }
        buffer.append(chunk, static_cast<std::size_t>(got));
        // One read may bring several requests; an incomplete tail stays for the next read.
        while (Answer(peer, buffer)) {
        }
    }
    if (client >= 0) {
        close(client);
    }
}

}  // namespace kvtmodbus::test
