#include "ModbusRig.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <utility>

#include "KVTSh.h"

extern char** environ;

namespace kvtmodbus::test {

using TClock = std::chrono::steady_clock;

TChild::TChild(std::vector<std::string> argv, const std::string& errorFile) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0644);
    std::vector<char*> args;
    for (auto& a : argv) {
        args.push_back(a.data());
    }
    args.push_back(nullptr);
    const int error = posix_spawn(&FPid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    FIn = in[1];
    FOut = out[0];
    if (error != 0) {
        FPid = -1;
        throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(error));
    }
}

TChild::~TChild() {
    Reset();
}

void TChild::Reset() {
    if (FPid > 0) {
        Stop(SIGKILL);
    }
    if (FIn >= 0) {
        close(FIn);
    }
    if (FOut >= 0) {
        close(FOut);
    }
    FIn = FOut = -1;
}

TChild::TChild(TChild&& other) noexcept {
    *this = std::move(other);
}

TChild& TChild::operator=(TChild&& other) noexcept {
    if (this != &other) {
        Reset();
        FPid = std::exchange(other.FPid, -1);
        FIn = std::exchange(other.FIn, -1);
        FOut = std::exchange(other.FOut, -1);
        FBuffer = std::move(other.FBuffer);
    }
    return *this;
}

std::string TChild::ReadLine(std::chrono::milliseconds limit) {
    const auto end = TClock::now() + limit;
    for (;;) {
        if (const auto newline = FBuffer.find('\n'); newline != std::string::npos) {
            std::string line = FBuffer.substr(0, newline);
            FBuffer.erase(0, newline + 1);
            return line;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - TClock::now()).count();
        if (left <= 0 || FOut < 0) {
            return {};
        }
        pollfd ready{FOut, POLLIN, 0};
        if (poll(&ready, 1, static_cast<int>(left)) <= 0) {
            continue;
        }
        char chunk[512];
        const ssize_t got = read(FOut, chunk, sizeof chunk);
        if (got <= 0) {
            return {};
        }
        FBuffer.append(chunk, static_cast<std::size_t>(got));
    }
}

void TChild::WriteLine(const std::string& line) {
    const std::string text = line + "\n";
    if (FIn >= 0 && write(FIn, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        throw std::runtime_error("cannot write to the child");
    }
}

int TChild::Stop(int signal, std::chrono::milliseconds limit) {
    if (FPid <= 0) {
        return -1;
    }
    kill(FPid, signal);
    const auto end = TClock::now() + limit;
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(FPid, &status, WNOHANG);
        if (done == FPid) {
            break;
        }
        if (TClock::now() >= end) {
            kill(FPid, SIGKILL);
            waitpid(FPid, &status, 0);
            FPid = -1;
            return -1;
        }
        std::this_thread::sleep_for(5ms);
    }
    FPid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TStationProcess::TStationProcess(const std::string& errorFile, int port,
                                 const std::string& rtuDevice, const std::string& units) {
    const char* script = std::getenv("OMNI_STATION_SCRIPT");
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
    std::array<unsigned char, 4> buffer{};
    KVTShReadVarName(name, buffer.data());
    int32_t value = 0;
    std::memcpy(&value, buffer.data(), sizeof value);
    return value;
}

void Write(const char* name, int32_t value) {
    const auto bits = static_cast<uint32_t>(value);
    const std::array<unsigned char, 4> buffer{static_cast<unsigned char>(bits & 0xFF),
                                              static_cast<unsigned char>((bits >> 8) & 0xFF), 0, 0};
    KVTShWriteVarName(name, buffer.data());
}

int ListenLoopback(int& port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, 4) != 0) {
        throw std::runtime_error("cannot listen on loopback");
    }
    socklen_t size = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    port = ntohs(address.sin_port);
    return fd;
}

}  // namespace kvtmodbus::test
