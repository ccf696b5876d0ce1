// Starts that used to hang, die or trample on another run: configuration paths naming no regular
// file, a closed standard error, a second panel in the same installation, command-line options.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "FaultRun.h"
#include "tests/support/TInstallation.h"
#include "tests/support/TTempDir.h"
#include "tests/support/WholeFile.h"

extern char** environ;

namespace {

using faults::TLines;

// A file write-only even for the superuser: the kernel checks a sysctl's mode bits itself.
constexpr const char* WriteOnlyFile = "/proc/sys/vm/compact_memory";

struct TKind {
    const char* Name;
    std::function<void(const std::string& path)> Make;
    const char* Reason;
};

const TKind Kinds[] = {
    {"FIFO", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); },
     "not a regular file"},
    {"/dev/zero",
     [](const std::string& path) { std::filesystem::create_symlink("/dev/zero", path); },
     "not a regular file"},
    {"unreadable",
     [](const std::string& path) { std::filesystem::create_symlink(WriteOnlyFile, path); },
     "Permission denied"},
};

// Every file the program reads, as named by faults::Install, with the line that shows the main
// form up: without its program INI the program has no status file to write to.
struct TConfigurationFile {
    const char* Name;
    const char* FormUp;
};

const TConfigurationFile ConfigurationFiles[] = {
    {"omniKVTlink.INI", "Status 2 not written: StatusFilePath is empty"},
    {"settings.ini", "Write Status = 2 "},
    {"tuning.ini", "Write Status = 2 "},
    {"base.ini", "Write Status = 2 "},
    {"router.ini", "Write Status = 2 "},
};

// Without blocking, each reads as a missing file would: the window opens with the defaults, the
// log names the file once with the reason, and a stop signal ends the program the orderly way.
TEST(StartFault, ConfigurationFilesThatCannotBeReadAreMissingOnes) {
    for (const TConfigurationFile& file : ConfigurationFiles) {
        for (const TKind& kind : Kinds) {
            SCOPED_TRACE(std::string(file.Name) + " " + kind.Name);
            TInstallation inst;
            const std::string base = "[Hardware]\r\nZAL-1=1\r\n";
            inst.WriteConfiguration({"", base, base, base, base});
            const std::string path = inst.Path(file.Name);
            std::filesystem::remove(path);
            kind.Make(path);
            inst.Start();
            ASSERT_TRUE(inst.WaitForMessage(file.FormUp)) << inst.StdErr();
            inst.Signal(SIGTERM);
            EXPECT_EQ(inst.Wait(), 0) << inst.StdErr();
            EXPECT_TRUE(inst.ErrorBoxes().empty());
            const TLines log = inst.LogMessages();
            EXPECT_EQ(std::count(log.begin(), log.end(),
                                 "Cannot read " + path + ": " + std::string(kind.Reason)),
                      1)
                << testing::PrintToString(log);
        }
    }
}

// The status file cannot be written through a FIFO: the start fails at status 1, at once.
TEST(StartFault, AStatusFileThatIsAFifoFailsTheStart) {
    TInstallation inst;
    inst.WriteConfiguration({});
    const std::string status = inst.Path("status.ini");
    std::filesystem::remove(status);
    ASSERT_EQ(mkfifo(status.c_str(), 0644), 0);
    inst.Start();
    EXPECT_EQ(inst.Wait(), 1) << inst.StdErr();
    EXPECT_EQ(inst.ErrorBoxes(), TLines{"Unable to write to " + status});
    EXPECT_TRUE(
        faults::Contains(inst.LogMessages(), "Cannot read " + status + ": not a regular file"));
    EXPECT_TRUE(std::filesystem::is_fifo(status));
}

// A program started directly, with arguments and with its standard error where the test says.
class TDirectRun {
  public:
    TDirectRun(const TInstallation& inst, const std::vector<std::string>& arguments,
               int standardError = -1, bool withRuntimeDir = true) {
        std::vector<std::string> environment;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string variable = *entry;
            bool keep = true;
            for (const char* name : {"QT_QPA_PLATFORM=", "KVTSH_REGISTRY=", "OMNI_ERROR_BOX_LOG=",
                                     "XDG_RUNTIME_DIR=", "TMPDIR="}) {
                keep = keep && variable.rfind(name, 0) != 0;
            }
            if (keep) {
                environment.push_back(variable);
            }
        }
        environment.push_back("QT_QPA_PLATFORM=offscreen");
        environment.push_back("KVTSH_REGISTRY=" + inst.Root("registry"));
        environment.push_back("OMNI_ERROR_BOX_LOG=" + inst.Root("errors"));
        environment.push_back("TMPDIR=" + inst.Root());
        if (withRuntimeDir) {
            std::filesystem::create_directories(inst.Root("run"));
            std::filesystem::permissions(inst.Root("run"), std::filesystem::perms::owner_all);
            environment.push_back("XDG_RUNTIME_DIR=" + inst.Root("run"));
        }
        std::vector<char*> envp;
        for (std::string& variable : environment) {
            envp.push_back(variable.data());
        }
        envp.push_back(nullptr);
        const std::string program = inst.Path("omniKVTlink");
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        FOut = inst.Root("direct.out");
        FErr = inst.Root("direct.err");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, FOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        if (standardError >= 0) {
            posix_spawn_file_actions_adddup2(&actions, standardError, 2);
        } else {
            posix_spawn_file_actions_addopen(&actions, 2, FErr.c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0644);
        }
        posix_spawn_file_actions_addchdir_np(&actions, inst.Dir().c_str());
        if (posix_spawn(&FPid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) {
            FPid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    ~TDirectRun() {
        if (FPid > 0) {
            kill(FPid, SIGKILL);
            waitpid(FPid, nullptr, 0);
        }
    }
    TDirectRun(const TDirectRun&) = delete;
    TDirectRun& operator=(const TDirectRun&) = delete;

    pid_t Pid() const { return FPid; }
    // The wait status; the program is killed when it has not ended within a minute.
    int Wait() {
        int status = -1;
        for (int waited = 0; FPid > 0 && waited < 60000; waited += 5) {
            if (waitpid(FPid, &status, WNOHANG) == FPid) {
                FPid = -1;
                return status;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return -1;
    }
    std::string Out() const { return ReadAll(FOut); }
    std::string Err() const { return ReadAll(FErr); }

  private:
    pid_t FPid = -1;
    std::string FOut;
    std::string FErr;
};

// A failed start writes to standard error; a closed pipe there must not kill the program.
TEST(StartFault, AClosedStandardErrorDoesNotEndTheProgram) {
    TInstallation inst;
    inst.WriteConfiguration({});
    WriteAll(inst.Path("data"), "a file where the log directory should be");
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    close(pipeFds[0]);
    TDirectRun run(inst, {}, pipeFds[1]);
    close(pipeFds[1]);
    ASSERT_GT(run.Pid(), 0);
    const int status = run.Wait();
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

// The second panel in one installation ends at once, says why on standard error and leaves the
// first one's log and status file alone.
TEST(StartFault, ASecondPanelInTheSameInstallationEndsAtOnce) {
    TInstallation inst;
    inst.WriteConfiguration({});
    inst.Start();
    ASSERT_TRUE(inst.WaitForMessage(faults::FormUp)) << inst.StdErr();
    const std::string log = ReadAll(inst.LogFile());
    TDirectRun second(inst, {});
    const int status = second.Wait();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(second.Err(), "omniKVTlink: another omniKVTlink is running in this installation (" +
                                inst.Path("data/omniKVTlink.lock") + " is locked)\n");
    EXPECT_EQ(ReadAll(inst.LogFile()), log);
    EXPECT_EQ(ReadAll(inst.Path("status.ini")), faults::StatusText('2'));
    EXPECT_TRUE(inst.ErrorBoxes().empty());
    inst.Signal(SIGTERM);
    EXPECT_EQ(inst.Wait(), 0) << inst.StdErr();
    EXPECT_EQ(ReadAll(inst.Path("status.ini")), faults::StatusText('4'));
}

// --help and --version answer and end; nothing of the panel starts.
TEST(StartFault, HelpAndVersionPrintAndEnd) {
    const struct {
        const char* Argument;
        const char* Starts;
    } cases[] = {{"--help", "Usage: omniKVTlink"}, {"--version", "omniKVTlink 1."}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Argument);
        TInstallation inst;
        inst.WriteConfiguration({});
        TDirectRun run(inst, {"-x", c.Argument});
        const int status = run.Wait();
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(run.Out().rfind(c.Starts, 0), 0u) << run.Out();
        EXPECT_FALSE(std::filesystem::exists(inst.Path("data")));
        EXPECT_FALSE(std::filesystem::exists(inst.Root("registry")));
        EXPECT_EQ(ReadAll(inst.Path("status.ini")), "");
    }
}

// Any other argument is ignored; without a runtime directory from the session Qt has nothing to
// warn about.
TEST(StartFault, OtherArgumentsAreIgnoredAndNoRuntimeDirectoryWarningIsPrinted) {
    TInstallation inst;
    inst.WriteConfiguration({});
    TDirectRun run(inst, {"--bogus", "/u"}, -1, false);
    ASSERT_TRUE(inst.WaitForMessage(faults::FormUp)) << run.Err();
    kill(run.Pid(), SIGTERM);
    const int status = run.Wait();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(run.Err().find("XDG_RUNTIME_DIR"), std::string::npos) << run.Err();
}

}  // namespace
