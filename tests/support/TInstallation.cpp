/*
 * Sets up a throwaway program directory, runs the program there and reads back what it wrote. The
 * constructor copies the program, the Write functions add its configuration, and Start() spawns it
 * with an environment that points the registry and the error record into the same temporary tree.
 * The waiting functions poll the log file and the process state, with Patience as their limit.
 * FPid links Start(), Signal(), Wait() and the destructor, while the reading functions use just
 * the files and so also work after the program has ended.
 */
#include "tests/support/TInstallation.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <thread>
#include "tests/support/BinDir.h"

extern char** environ;

namespace {

// Generous: the machine may be busy; a healthy run needs well under a second.
constexpr auto Patience = std::chrono::seconds(60);

// Splits at the line feed alone, so a CR stays on the line for the callers to strip or check:
// "a\r\nb" gives "a\r" and "b".
std::vector<std::string> Lines(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

}  // namespace

TInstallation::TInstallation(TProgram program) {
    std::filesystem::create_directories(Dir());
    ::setenv("KVTSH_REGISTRY", Root("registry").c_str(), 1);
    if (program == TProgram::None) {
        return;
    }
    // copy_file() throws when the built program is missing, so a test fails here and not later in
    // Start(). It also carries over the permissions that make the copy executable.
    std::filesystem::copy_file(BinDir() + "/omniKVTlink", Program());
}

// This body runs before FRoot is destroyed, so the program is dead and reaped before its directory
// is removed.
TInstallation::~TInstallation() {
    if (FPid > 0) {
        kill(FPid, SIGKILL);
        waitpid(FPid, nullptr, 0);
    }
}

void TInstallation::WriteProgramIni(const std::string& text) const {
    WriteAll(Path("omniKVTlink.INI"), text);
}

void TInstallation::WriteConfiguration(const TFiles& files) const {
    WriteProgramIni(
        "[General]\r\nStatusFilePath=status.ini\r\nSettingsFilePath=settings.ini\r\n"
        "TuningFilePath=tuning.ini\r\nBaseFilePath=base.ini\r\nRouterFilePath=router.ini\r\n");
    WriteAll(Path("status.ini"), files.Status);
    WriteAll(Path("settings.ini"), files.Settings);
    WriteAll(Path("tuning.ini"), files.Tuning);
    WriteAll(Path("base.ini"), files.Base);
    WriteAll(Path("router.ini"), files.Router);
}

// The sizes go straight into the base file: inputs 8, outputs 4 and analogs 2 give ZEB-1=8,
// ZAR-1=4 and ZAL-1=2. Settings stays empty.
TInstallation::TFiles TInstallation::RackFiles(int inputs, int outputs, int analogs,
                                               int connectLossSeconds) {
    TFiles files;
    files.Status = " ";
    files.Tuning =
        "[Simulator]\r\nActive=0\r\n[omniKVTlink]\r\nExitButtonEnabled=1\r\n"
        "ConnectLossSeconds=" +
        std::to_string(connectLossSeconds) + "\r\n";
    files.Base = "[Hardware]\r\nZEB-1=" + std::to_string(inputs) +
                 "\r\nZAR-1=" + std::to_string(outputs) + "\r\nZAL-1=" + std::to_string(analogs) +
                 "\r\n";
    files.Router = "[General]\r\nMedium=ethernet\r\n";
    return files;
}

// FPid holds a single process, so an earlier program must have been reaped by Wait() before this
// is called again.
void TInstallation::Start(const std::string& currentDir) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string variable = *entry;
        // Inherited values are dropped before the new ones are added, since with two entries of
        // one name it would be open which the program reads. The "=" in the prefix matters:
        // QT_QPA_PLATFORM_PLUGIN_PATH, for one, is passed on.
        if (variable.rfind("QT_QPA_PLATFORM=", 0) != 0 &&
            variable.rfind("KVTSH_REGISTRY=", 0) != 0 &&
            variable.rfind("OMNI_ERROR_BOX_LOG=", 0) != 0) {
            environment.push_back(variable);
        }
    }
    environment.push_back("QT_QPA_PLATFORM=offscreen");
    environment.push_back("KVTSH_REGISTRY=" + Root("registry"));
    environment.push_back("OMNI_ERROR_BOX_LOG=" + ErrorBoxFile());
    // The pointers refer into the strings of environment, so they are taken once that vector is
    // complete; further growth could move the strings.
    std::vector<char*> envp;
    for (std::string& variable : environment) {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);

    const std::string program = Program();
    const std::string dir = currentDir.empty() ? Dir() : currentDir;
    const std::string out = Root("stdout");
    const std::string err = Root("stderr");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // O_TRUNC makes each start begin with empty output files, so StdErr() shows the latest run.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The directory changes in the child alone; the test process keeps its own.
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    const int result = posix_spawn(&FPid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (result != 0) {
        FPid = -1;
        throw std::runtime_error("posix_spawn failed");
    }
}

// The whole log is read again each round, so found() sees all messages from the start of the file
// and not just new ones.
bool TInstallation::WaitForLog(
    const std::function<bool(const std::vector<std::string>&)>& found) const {
    const auto deadline = std::chrono::steady_clock::now() + Patience;
    while (std::chrono::steady_clock::now() < deadline) {
        std::vector<std::string> messages;
        for (const std::string& line : Lines(ReadAll(LogFile()))) {
            // 15 characters of time prefix and a closing CR surround the message. "12:34:56.789 -
            // Start\r" has 21 characters, so 21 - 16 = 5 are taken from position 15: "Start".
            // Shorter lines are skipped.
            if (line.size() >= 16) {
                messages.push_back(line.substr(15, line.size() - 16));
            }
        }
        if (found(messages)) {
            return true;
        }
        if (FPid > 0) {
            siginfo_t info{};
            // WNOWAIT leaves an ended program unreaped, so Wait() can still fetch its exit code.
            // With WNOHANG, si_pid stays 0 while the program runs.
            if (waitid(P_PID, static_cast<id_t>(FPid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                info.si_pid != 0) {
                return false;  // the program has ended without writing it
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

bool TInstallation::WaitForMessage(const std::string& message) const {
    return WaitForLog([&](const std::vector<std::string>& messages) {
        return std::find(messages.begin(), messages.end(), message) != messages.end();
    });
}

// Call it between Start() and Wait(): FPid must name a process, since kill() reads -1 as every
// process it may signal.
void TInstallation::Signal(int signal) const {
    kill(FPid, signal);
}

int TInstallation::Wait() {
    const auto deadline = std::chrono::steady_clock::now() + Patience;
    int status = 0;
    for (;;) {
        const pid_t ended = waitpid(FPid, &status, WNOHANG);
        if (ended == FPid) {
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            kill(FPid, SIGKILL);
            waitpid(FPid, nullptr, 0);
            FPid = -1;
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    FPid = -1;
    // Exit codes lie between 0 and 255, so -1 and -2 cannot be mistaken for one.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
}

std::vector<std::string> TInstallation::Log() const {
    std::vector<std::string> messages;
    for (std::string line : Lines(ReadAll(LogFile()))) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        // A line too short to hold the prefix is kept whole, so a cut-off line still shows up in
        // the result.
        messages.push_back(line.size() >= 15 ? line.substr(15) : line);
    }
    return messages;
}

std::vector<std::string> TInstallation::LogMessages() const {
    const std::regex prefix(R"([0-2]\d:[0-5]\d:[0-6]\d\.\d{3} - )");
    std::vector<std::string> messages;
    for (const std::string& line : Lines(ReadAll(LogFile()))) {
        // A failed expectation marks the test as failed but lets the loop go on, so each malformed
        // line is reported. After a run that was killed while writing, Log() is the one to use.
        EXPECT_TRUE(line.size() >= 16 && std::regex_match(line.substr(0, 15), prefix) &&
                    line.back() == '\r')
            << "malformed log line: " << line;
        if (line.size() >= 16) {
            messages.push_back(line.substr(15, line.size() - 16));
        }
    }
    return messages;
}

std::vector<std::string> TInstallation::ErrorBoxes() const {
    return Lines(ReadAll(ErrorBoxFile()));
}

// The first line that begins with "Status=" counts, whatever section it is in. The CR goes first,
// so "Status=Run\r" gives "Run".
std::string TInstallation::Status() const {
    for (std::string line : Lines(ReadAll(StatusFile()))) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.rfind("Status=", 0) == 0) {
            return line.substr(7);
        }
    }
    return "";
}

std::vector<std::string> TInstallation::StdErrLines() const {
    std::vector<std::string> lines;
    for (const std::string& line : Lines(StdErr())) {
        if (line.rfind("omniKVTlink: ", 0) == 0) {
            lines.push_back(line);
        }
    }
    return lines;
}
