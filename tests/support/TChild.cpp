/*
 * Starts a child process with posix_spawnp and owns its process id and pipe ends. The public
 * constructors with arguments all lead to the one taking TStreams. Running() polls without
 * blocking and keeps the wait status, which Stop() later turns into an exit code. FPid goes back
 * to -1 as soon as the child is reaped, so no signal can reach a process that was given the same
 * id afterwards.
 */
#include "tests/support/TChild.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <thread>
#include <utility>

extern char** environ;

namespace {

using TClock = std::chrono::steady_clock;

}  // namespace

TChild::TChild(std::vector<std::string> argv) : TChild(std::move(argv), TStreams{}) {}

TChild::TChild(std::vector<std::string> argv, const std::string& errorFile)
    : TChild(std::move(argv), TStreams{.Output = "", .Errors = errorFile, .Pipes = true}) {}

TChild::TChild(std::vector<std::string> argv, const TStreams& streams) {
    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    // O_CLOEXEC keeps this process's pipe ends out of the child; holding the write end of its own
    // input, it would never see end of file. The dup2 copies below do not carry the flag.
    if (streams.Pipes && (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)) {
        throw std::runtime_error("pipe");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (streams.Pipes) {
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    } else {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        if (!streams.Output.empty()) {
            posix_spawn_file_actions_addopen(&actions, 1, streams.Output.c_str(),
                                             O_WRONLY | O_CREAT | O_APPEND, 0644);
        }
    }
    if (!streams.Errors.empty()) {
        // Log() names one file for both streams, which is then opened twice; O_APPEND keeps the
        // two from overwriting each other.
        posix_spawn_file_actions_addopen(&actions, 2, streams.Errors.c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0644);
    }
    std::vector<char*> args;
    for (auto& a : argv) {
        args.push_back(a.data());
    }
    args.push_back(nullptr);
    const int error = posix_spawnp(&FPid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The child's ends must be closed here, or a read from FOut would never report end of file
    // while this process held the write end.
    if (streams.Pipes) {
        close(in[0]);
        close(out[1]);
        FIn = in[1];
        FOut = out[0];
    }
    // posix_spawnp returns the error number instead of setting errno. FPid has no defined value
    // then, so it is cleared before Reset() calls Kill(). The destructor does not run after this
    // throw, so Reset() has to close the pipes.
    if (error != 0) {
        FPid = -1;
        Reset();
        throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(error));
    }
}

TChild::~TChild() {
    Reset();
}

void TChild::Reset() {
    Kill();
    if (FIn >= 0) {
        close(FIn);
    }
    if (FOut >= 0) {
        close(FOut);
    }
    FIn = FOut = -1;
}

// The default member values make this an empty object first, so the Reset() in the assignment
// finds nothing to kill or close.
TChild::TChild(TChild&& other) noexcept {
    *this = std::move(other);
}

TChild& TChild::operator=(TChild&& other) noexcept {
    if (this != &other) {
        Reset();
        FPid = std::exchange(other.FPid, -1);
        FStatus = std::exchange(other.FStatus, -1);
        FIn = std::exchange(other.FIn, -1);
        FOut = std::exchange(other.FOut, -1);
        FBuffer = std::move(other.FBuffer);
    }
    return *this;
}

bool TChild::Running() {
    if (FPid <= 0) {
        return false;
    }
    int status = 0;
    // waitpid() gives 0 while the child runs. Once it returns the id the child is gone for good,
    // so the status must be kept now.
    if (waitpid(FPid, &status, WNOHANG) == FPid) {
        FStatus = status;
        FPid = -1;
        return false;
    }
    return true;
}

// Bytes after the line end wait in FBuffer for the next call: a chunk "a\nb" returns "a" and keeps
// "b".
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
        // A time-out or an interrupted poll() goes round again, where the remaining time decides.
        if (poll(&ready, 1, static_cast<int>(left)) <= 0) {
            continue;
        }
        char chunk[512];
        const ssize_t got = read(FOut, chunk, sizeof chunk);
        // At end of file or on an error, an unfinished line stays in FBuffer.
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

// A child that has already ended gets no signal, and its stored status still gives the result. One
// ended by SIGKILL (9) yields 128 + 9 = 137.
int TChild::Stop(int signal, std::chrono::milliseconds limit) {
    if (Running() && signal != 0) {
        kill(FPid, signal);
    }
    const auto end = TClock::now() + limit;
    while (Running()) {
        if (TClock::now() >= end) {
            Kill();
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (FStatus == -1) {
        return -1;
    }
    return WIFEXITED(FStatus) ? WEXITSTATUS(FStatus) : 128 + WTERMSIG(FStatus);
}

// SIGKILL cannot be caught or ignored, so the blocking waitpid() needs no limit.
void TChild::Kill() {
    if (FPid > 0) {
        kill(FPid, SIGKILL);
        waitpid(FPid, &FStatus, 0);
        FPid = -1;
    }
}
