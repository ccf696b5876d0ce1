#include "MqttRig.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace rig {

namespace {

using TClock = std::chrono::steady_clock;

pid_t Spawn(std::vector<std::string> argv, int outputFd) {
    std::vector<char*> pointers;
    for (auto& arg : argv) {
        pointers.push_back(arg.data());
    }
    pointers.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outputFd, 1);
    posix_spawn_file_actions_adddup2(&actions, outputFd, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    const int error = posix_spawnp(&pid, pointers[0], &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        throw std::runtime_error("cannot start " + argv[0]);
    }
    return pid;
}

int ConnectTo(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int result = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::close(fd);
    return result;
}

int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
}

std::string Mosquitto() {
    for (const char* candidate : {"/usr/sbin/mosquitto", "/usr/local/sbin/mosquitto"}) {
        if (::access(candidate, X_OK) == 0) {
            return candidate;
        }
    }
    return "mosquitto";
}

}  // namespace

TChild::TChild(std::vector<std::string> argv, const std::string& output) {
    const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    FPid = Spawn(std::move(argv), fd);
    ::close(fd);
}

TChild::~TChild() {
    Kill();
}

bool TChild::Running() {
    if (FPid <= 0) {
        return false;
    }
    if (::waitpid(FPid, &FStatus, WNOHANG) == FPid) {
        FPid = -1;
        return false;
    }
    return true;
}

int TChild::Stop(int signal, std::chrono::milliseconds limit) {
    if (Running()) {
        ::kill(FPid, signal);
        WaitFor([this] { return !Running(); }, limit);
    }
    if (Running()) {
        Kill();
        return -1;
    }
    return WIFEXITED(FStatus) ? WEXITSTATUS(FStatus) : -1;
}

void TChild::Kill() {
    if (FPid > 0) {
        ::kill(FPid, SIGKILL);
        ::waitpid(FPid, &FStatus, 0);
        FPid = -1;
    }
}

std::string Capture(std::vector<std::string> argv, std::chrono::milliseconds limit, int* exitCode) {
    char name[] = "/tmp/kvtmqtt-capture-XXXXXX";
    const int fd = ::mkstemp(name);
    ::unlink(name);
    const pid_t pid = Spawn(std::move(argv), fd);
    int status = 0;
    const auto end = TClock::now() + limit;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (TClock::now() > end) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(5ms);
    }
    if (exitCode != nullptr) {
        *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string text;
    char buffer[4096];
    ssize_t got = 0;
    ::lseek(fd, 0, SEEK_SET);
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<size_t>(got));
    }
    ::close(fd);
    return text;
}

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto end = TClock::now() + limit;
    while (TClock::now() < end) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(10ms);
    }
    return condition();
}

std::string Slurp(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TBroker::TBroker(std::filesystem::path dir, const std::string& settings)
    : FDir(std::move(dir)), FPort(FreePort()) {
    // As root, mosquitto would switch to its own user, which cannot read the test's files.
    std::ofstream(FDir / "mosquitto.conf")
        << (::geteuid() == 0 ? "user root\n" : "") << "persistence false\nlistener " << FPort
        << " 127.0.0.1\n"
        << settings;
    Start();
}

TBroker::~TBroker() {
    Kill();
}

void TBroker::Start() {
    FProcess = std::make_unique<TChild>(
        std::vector<std::string>{Mosquitto(), "-c", (FDir / "mosquitto.conf").string()},
        (FDir / "mosquitto.log").string());
    if (!WaitFor([this] { return ConnectTo(FPort) == 0; }, 10s)) {
        throw std::runtime_error("mosquitto did not come up; see " +
                                 (FDir / "mosquitto.log").string());
    }
}

void TBroker::Kill() {
    if (FProcess) {
        FProcess->Kill();
        FProcess.reset();
    }
}

void TBroker::Signal(int signal) {
    if (FProcess) {
        ::kill(FProcess->Pid(), signal);
    }
}

std::unique_ptr<TChild> Blinker(const std::string& registry, const std::string& output) {
    const std::string script =
        "i=0; while [ $i -lt 240 ]; do \"$0\" --registry \"$1\" set "
        "KVTConnectIndikator=$((i % 2)) >/dev/null; sleep 0.5; i=$((i + 1)); done";
    return std::make_unique<TChild>(
        std::vector<std::string>{"/bin/sh", "-c", script, BinDir() + "/kvt", registry}, output);
}

std::string BinDir() {
    const char* bin = std::getenv("OMNI_BIN_DIR");
    return bin != nullptr ? bin : ".";
}

}  // namespace rig
