#include "MqttRig.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/support/FreePort.h"
#include "tests/support/WholeFile.h"

namespace rig {

namespace {

std::string Mosquitto() {
    for (const char* candidate : {"/usr/sbin/mosquitto", "/usr/local/sbin/mosquitto"}) {
        if (::access(candidate, X_OK) == 0) {
            return candidate;
        }
    }
    return "mosquitto";
}

}  // namespace

// Output goes to a file, not a pipe, so a talkative child cannot block on a full pipe while Wait
// runs.
std::string Capture(std::vector<std::string> argv, std::chrono::milliseconds limit, int* exitCode) {
    TTempDir dir;
    const std::string output = dir / "output";
    TChild child(std::move(argv), TChild::Log(output));
    const int code = child.Wait(limit);
    if (exitCode != nullptr) {
        *exitCode = code;
    }
    return ReadAll(output);
}

TBroker::TBroker(std::filesystem::path dir, const std::string& settings)
    : FDir(std::move(dir)), FPort(FreePort()) {
    // As root, mosquitto would switch to its own user, which cannot read the test's files.
    std::ofstream(FDir / "mosquitto.conf")
        << (::geteuid() == 0 ? "user root\n" : "") << "persistence false\nlistener " << FPort
        << " 127.0.0.1\n"
        << settings;
    // With persistence off, a broker started again after Kill has lost its retained messages.
    Start();
}

TBroker::~TBroker() {
    Kill();
}

void TBroker::Start() {
    FProcess = std::make_unique<TChild>(
        std::vector<std::string>{Mosquitto(), "-c", (FDir / "mosquitto.conf").string()},
        TChild::Log(FDir / "mosquitto.log"));
    if (!WaitFor([this] { return Listening(FPort); }, 10s)) {
        throw std::runtime_error("mosquitto did not come up; see " +
                                 (FDir / "mosquitto.log").string());
    }
}

void TBroker::Kill() {
    // Makes a second Kill harmless, such as the destructor's after a test's own.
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

std::string WritePasswordFile(const std::filesystem::path& dir, const TLogins& logins) {
    // In the clear only until mosquitto_passwd -U hashes the file in place, so no password
    // stands on a command line.
    const std::string passwd = (dir / "passwd").string();
    {
        std::ofstream file(passwd);
        for (const auto& [name, password] : logins) {
            file << name << ':' << password << '\n';
        }
    }
    std::filesystem::permissions(
        passwd, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    int code = -1;
    const std::string output = Capture({"mosquitto_passwd", "-U", passwd}, 15s, &code);
    if (code != 0) {
        throw std::runtime_error("mosquitto_passwd -U " + passwd + " failed: " + output);
    }
    return passwd;
}

std::string LoginSettings(const std::filesystem::path& dir, const TLogins& logins,
                          const std::string& acl) {
    return "allow_anonymous false\npassword_file " + WritePasswordFile(dir, logins) +
           "\nacl_file " + acl + "\n";
}

std::unique_ptr<TChild> Blinker(const std::string& registry, const std::string& output) {
    // sh -c takes the kvt path as $0 and the registry as $1, so neither needs quoting into the
    // script. i % 2 writes 0, 1, 0 and so on; 240 rounds of 0.5 s make the two minutes.
    const std::string script =
        "i=0; while [ $i -lt 240 ]; do \"$0\" --registry \"$1\" set "
        "KVTConnectIndikator=$((i % 2)) >/dev/null; sleep 0.5; i=$((i + 1)); done";
    return std::make_unique<TChild>(
        std::vector<std::string>{"/bin/sh", "-c", script, BinDir() + "/kvt", registry},
        TChild::Log(output));
}

}  // namespace rig
