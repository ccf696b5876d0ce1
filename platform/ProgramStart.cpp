#include "platform/ProgramStart.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <thread>

extern char** environ;

namespace platform {

namespace {

// RAII for the spawn file actions.
class FileActions {
  public:
    FileActions() { FOk = posix_spawn_file_actions_init(&FActions) == 0; }
    ~FileActions() {
        if (FOk) {
            posix_spawn_file_actions_destroy(&FActions);
        }
    }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;

    bool Ok() const { return FOk; }
    posix_spawn_file_actions_t* Get() { return &FActions; }

  private:
    posix_spawn_file_actions_t FActions;
    bool FOk;
};

// One waiting thread per child: reaps it without touching the process's SIGCHLD disposition,
// which others (Qt's process support among them) rely on.
void Reap(pid_t pid) {
    std::thread([pid] {
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

// RAII for the spawn attributes.
class SpawnAttributes {
  public:
    SpawnAttributes() { FOk = posix_spawnattr_init(&FAttributes) == 0; }
    ~SpawnAttributes() {
        if (FOk) {
            posix_spawnattr_destroy(&FAttributes);
        }
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;

    // The signals this program ignores for itself are the child's own again.
    bool ResetSignals() {
        sigset_t signals;
        sigemptyset(&signals);
        sigaddset(&signals, SIGPIPE);
        sigaddset(&signals, SIGXFSZ);
        return FOk && posix_spawnattr_setsigdefault(&FAttributes, &signals) == 0 &&
               posix_spawnattr_setflags(&FAttributes, POSIX_SPAWN_SETSIGDEF) == 0;
    }
    posix_spawnattr_t* Get() { return &FAttributes; }

  private:
    posix_spawnattr_t FAttributes;
    bool FOk;
};

}  // namespace

bool StartProgram(const std::string& program, const std::vector<std::string>& arguments,
                  const std::string& workingDirectory) {
    FileActions actions;
    if (!actions.Ok()) {
        return false;
    }
    if (!workingDirectory.empty() &&
        posix_spawn_file_actions_addchdir_np(actions.Get(), workingDirectory.c_str()) != 0) {
        return false;
    }
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    SpawnAttributes attributes;
    if (!attributes.ResetSignals()) {
        return false;
    }
    pid_t pid = 0;
    // glibc reports a failed chdir or exec of the child here, so a missing program is an error.
    if (posix_spawn(&pid, program.c_str(), actions.Get(), attributes.Get(), argv.data(), environ) !=
        0) {
        return false;
    }
    Reap(pid);
    return true;
}

}  // namespace platform
