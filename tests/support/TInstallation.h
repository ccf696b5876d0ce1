#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/TTempDir.h"
#include "tests/support/WholeFile.h"

// A temporary installation of the built program (copied from BinDir()). Layout under Root():
//   app/            the program's directory: the program, its INI file, its data/ log directory
//   registry        the registry file; KVTSH_REGISTRY names it for this process and the program
//   errors          one line per error box the program showed
//   stdout, stderr  the program's output when run by Start()
// Everything is removed with the object; a program still running is killed first.
class TInstallation {
  public:
    enum class TProgram { Copy, None };  // None: for tests that run the units in their own process
    explicit TInstallation(TProgram program = TProgram::Copy);
    ~TInstallation();
    TInstallation(const TInstallation&) = delete;
    TInstallation& operator=(const TInstallation&) = delete;

    std::string Dir() const { return FRoot / "app"; }  // the program's directory
    std::string Path(const std::string& name) const { return Dir() + "/" + name; }
    std::string Root() const { return FRoot.Path(); }
    std::string Root(const std::string& name) const { return FRoot / name; }  // beside Dir()
    std::string Program() const { return Path("omniKVTlink"); }
    std::string LogFile() const { return Path("data/omniKVTlink.LOG"); }
    std::string StatusFile() const { return Path("status.ini"); }
    std::string ErrorBoxFile() const { return Root("errors"); }

    // ---- Configuration
    void WriteProgramIni(const std::string& text) const;
    // The texts of the configuration files, each written beside the program.
    struct TFiles {
        std::string Status, Settings, Tuning, Base, Router;
    };
    // A program INI naming status.ini, settings.ini, tuning.ini, base.ini and router.ini by
    // relative name (so, beside the program when it runs there), and those files.
    void WriteConfiguration(const TFiles& files) const;
    // A working rack: binary input, binary output and analog input modules of these sizes, on an
    // ethernet link, writes and the Exit label allowed, connection loss ending the program after
    // connectLossSeconds (0: never); no settings, and a status file without a status.
    static TFiles RackFiles(int inputs, int outputs, int analogs, int connectLossSeconds = 0);

    // ---- Running the program
    // Starts it offscreen with currentDir as its working directory (default Dir()).
    void Start(const std::string& currentDir = {});
    // Waits until the log holds a message for which found() is true. False on timeout or when the
    // program ended first.
    bool WaitForLog(const std::function<bool(const std::vector<std::string>&)>& found) const;
    bool WaitForMessage(const std::string& message) const;
    void Signal(int signal) const;
    // The running program's process id (-1 when none runs).
    pid_t Pid() const { return FPid; }
    // The exit code; -1 when the program did not end in time (it is then killed), or -2 when it
    // ended by a signal.
    int Wait();

    // ---- What it left
    // The log's messages without their time prefix, as found (a run killed mid-line may leave a
    // short last line).
    std::vector<std::string> Log() const;
    // The same, each line's time prefix and CR LF checked as a test expectation.
    std::vector<std::string> LogMessages() const;
    // Lines of the error record (each error box shown).
    std::vector<std::string> ErrorBoxes() const;
    std::string StdErr() const { return ReadAll(Root("stderr")); }
    // The program's own lines on standard error ("omniKVTlink: " + error); Qt may add others.
    std::vector<std::string> StdErrLines() const;
    // The status file's Status value; "" when there is none.
    std::string Status() const;

  private:
    TTempDir FRoot;
    pid_t FPid = -1;
};
