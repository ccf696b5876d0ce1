#pragma once

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

// A program a test runs (found on PATH when argv[0] has no slash). Killed and reaped with the
// object at the latest, so no test leaves a process behind.
class TChild {
  public:
    // Where its standard streams go; files are appended to. Standard input comes from /dev/null
    // unless Pipes; an empty file name leaves that stream as this process's.
    struct TStreams {
        std::string Output;
        std::string Errors;
        bool Pipes = false;  // standard input and output on pipes, for WriteLine and ReadLine
    };
    // Output and error both into one file.
    static TStreams Log(const std::string& file) { return {file, file, false}; }

    TChild() = default;
    explicit TChild(std::vector<std::string> argv);
    TChild(std::vector<std::string> argv, const TStreams& streams);
    // Standard input and output on pipes, standard error into errorFile.
    TChild(std::vector<std::string> argv, const std::string& errorFile);
    ~TChild();
    TChild(TChild&& other) noexcept;
    TChild& operator=(TChild&& other) noexcept;

    pid_t Pid() const { return FPid; }
    // False once it has ended (it is then reaped, and Stop() tells how).
    bool Running();
    // One line of its output without the line end; empty when none came within the limit.
    std::string ReadLine(std::chrono::milliseconds limit = std::chrono::seconds(5));
    void WriteLine(const std::string& line);
    // Sends the signal (0: none) and waits for the end: the exit code, 128 + the signal when one
    // ended it, or -1 when it did not end within the limit (it is then killed) or never ran.
    int Stop(int signal = SIGTERM, std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Waits for the end without a signal; as Stop().
    int Wait(std::chrono::milliseconds limit = std::chrono::seconds(60)) { return Stop(0, limit); }
    void Kill();

  private:
    void Reset();

    pid_t FPid = -1;
    int FStatus = -1;  // as waitpid() reported the end; -1 while none was seen
    int FIn = -1;
    int FOut = -1;
    std::string FBuffer;
};
