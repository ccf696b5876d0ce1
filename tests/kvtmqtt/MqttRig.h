// A real broker and the programs around it, for the end-to-end tests: every process is started
// by the test, on loopback ports of its own, and ended by it; every wait is bounded.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/BinDir.h"
#include "tests/support/TChild.h"
#include "tests/support/TTempDir.h"
#include "tests/support/WaitFor.h"

namespace rig {

using namespace std::chrono_literals;

// Runs a command to its end within `limit` (SIGKILL after); returns its standard output.
std::string Capture(std::vector<std::string> argv, std::chrono::milliseconds limit = 15s,
                    int* exitCode = nullptr);

// mosquitto on 127.0.0.1 with its own configuration; Start() again after Kill() reuses the port.
class TBroker {
  public:
    // `settings`: mosquitto.conf lines for its one loopback listener and beyond.
    explicit TBroker(std::filesystem::path dir,
                     const std::string& settings = "allow_anonymous true\n");
    ~TBroker();
    void Start();
    void Kill();
    void Signal(int signal);  // SIGSTOP, SIGCONT
    int Port() const { return FPort; }
    std::string PortText() const { return std::to_string(FPort); }

  private:
    std::filesystem::path FDir;
    int FPort;
    std::unique_ptr<TChild> FProcess;
};

using TLogins = std::vector<std::pair<std::string, std::string>>;  // name, password

// Mosquitto's password file for the logins, dir/passwd (hashed by mosquitto_passwd): its path.
// Throws when mosquitto_passwd fails.
std::string WritePasswordFile(const std::filesystem::path& dir, const TLogins& logins);

// The broker settings for these logins only, each with the rights `acl` gives its name: writes
// their password file (as above) and returns the lines for TBroker.
std::string LoginSettings(const std::filesystem::path& dir, const TLogins& logins,
                          const std::string& acl);

// Blinks KVTConnectIndikator of `registry` every half second through the kvt tool, as a driver
// does without holding the lease, for at most two minutes.
std::unique_ptr<TChild> Blinker(const std::string& registry, const std::string& output);

}  // namespace rig
