#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "TempDir.h"

// A temporary installation of the built program: its own directory with a copy of the program,
// its own INI files, registry and error record. Runs the program offscreen.
class TInstallation {
  public:
    TInstallation();
    ~TInstallation();

    std::string Dir() const { return FRoot / "inst"; }  // the program's directory
    std::string Path(const std::string& name) const { return Dir() + "/" + name; }
    std::string Root(const std::string& name) const { return FRoot / name; }  // beside it
    std::string LogFile() const { return Path("data/omniKVTlink.LOG"); }

    void WriteProgramIni(const std::string& text) const;

    // Starts the program with currentDir as its working directory (the program's own default).
    void Start(const std::string& currentDir = {});
    // Waits until the log holds a message for which found() is true. False on timeout.
    bool WaitForLog(const std::function<bool(const std::vector<std::string>&)>& found) const;
    bool WaitForMessage(const std::string& message) const;
    void Signal(int signal) const;
    // The running program's process id (-1 when none runs).
    pid_t Pid() const { return FPid; }
    // The exit code; -1 when the program did not end in time (it is then killed), or -2 when it
    // ended by a signal.
    int Wait();

    // The log's messages; each line's time prefix and CR LF are checked and removed.
    std::vector<std::string> LogMessages() const;
    // Lines of the error record (each error box shown).
    std::vector<std::string> ErrorBoxes() const;
    std::string StdErr() const { return ReadAll(FRoot / "stderr"); }

  private:
    TTempDir FRoot;
    pid_t FPid = -1;
};
