// The real program, ended by stop signals at random moments and by the connection-loss path.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <thread>

#include "KVTSh.h"
#include "tests/support/TInstallation.h"
#include "tests/support/WholeFile.h"

// Handed to posix_spawn, so the child sees the variables that Launch sets.
extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Starts the program in its installation directory with stdout and stderr going to output.txt.
// Returns -1 when the spawn fails, which the tests catch with ASSERT_GT.
pid_t Launch(const TInstallation& install) {
    ::setenv("OMNI_ERROR_BOX_LOG", install.ErrorBoxFile().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Applies to the child only; the test process keeps its own working directory.
    posix_spawn_file_actions_addchdir_np(&actions, install.Dir().c_str());
    const std::string output = install.Root("output.txt");
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0644);
    // Must come after the open above: file actions run in the order they were added, and this
    // copies whatever descriptor 1 is at that point.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const std::string program = install.Program();
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = -1;
    const int result = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    return result == 0 ? pid : -1;
}

// The wait status, or nothing when the program did not end in time (it is then killed).
std::optional<int> WaitEnd(pid_t pid, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    while (std::chrono::steady_clock::now() < end) {
        // With WNOHANG the call returns 0 while the child still runs, so the loop can keep
        // watching the deadline.
        if (waitpid(pid, &status, WNOHANG) == pid) {
            return status;
        }
        std::this_thread::sleep_for(2ms);
    }
    kill(pid, SIGKILL);
    // Reaps the killed child, so that no zombie is left behind.
    waitpid(pid, &status, 0);
    return std::nullopt;
}

// Puts the value in the first of four bytes and zeros in the rest. The callers hold a
// TRegistryOpen while they use it.
void SetVar(const char* name, uint8_t value) {
    const uint8_t buffer[4] = {value, 0, 0, 0};
    KVTShWriteVarName(name, buffer);
}

// This process's own view of the registry, closed whatever way the test ends.
struct TRegistryOpen {
    TRegistryOpen() : Result(KVTShOpen("test_shutdown")) {}
    ~TRegistryOpen() { KVTShClose(); }
    // The constructor doesn't throw on a failed open, so the tests assert that this is 0 before
    // they go on.
    int32_t Result;
};

// A signal can be handled only once the program has installed its handlers, which it does
// before it creates the log; a signal before then ends any process.
bool WaitForLog(const TInstallation& install) {
    // Gives up after 5000 polls with 1 ms pauses, so after at least 5 s.
    for (int i = 0; i < 5000; ++i) {
        if (ReadAll(install.LogFile()).find("start") != std::string::npos) {
            return true;
        }
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

// Compares whole lines, so the trailing space in "Write Status = 4 " counts.
bool Contains(const std::vector<std::string>& log, const std::string& line) {
    return std::find(log.begin(), log.end(), line) != log.end();
}

bool ContainsPrefix(const std::vector<std::string>& log, const std::string& prefix) {
    return std::any_of(log.begin(), log.end(),
                       [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
}

// The end of the started units: 3 (once the form ran), registry closed (once opened), 4 last.
void ExpectOrderlyEnd(const std::vector<std::string>& log, const std::string& context) {
    // Must be fatal, as back() on an empty log is undefined.
    ASSERT_FALSE(log.empty()) << context;
    EXPECT_EQ(log.back(), "Write Status = 4 ") << context;
    const auto close = std::find_if(log.begin(), log.end(), [](const std::string& line) {
        return line.rfind("KVTShClose ", 0) == 0;
    });
    // Both or neither: a signal that arrives before the registry is opened must leave no close
    // line either.
    EXPECT_EQ(close != log.end(), ContainsPrefix(log, "KVTShOpen ")) << context;
    if (Contains(log, "Write Status = 2 ")) {
        const auto three = std::find(log.begin(), log.end(), "Write Status = 3 ");
        // A missing status 3 line leaves three at end(), which is never less than close, so the
        // check fails. If the registry was never opened, close is end() and a status 3 line
        // anywhere passes.
        EXPECT_TRUE(three < close) << context;
    }
}

TEST(ProgramEndTest, StopSignalsAtRandomMomentsAlwaysEndInOrder) {
    TInstallation install;
    install.WriteConfiguration(TInstallation::RackFiles(8, 6, 3));
    TRegistryOpen registry;
    ASSERT_EQ(registry.Result, 0);
    // The fixed seed repeats the same series of delays from run to run, though the moment a signal
    // hits still depends on the machine.
    std::mt19937 random(20261215);
    const int signals[] = {SIGTERM, SIGTERM, SIGINT, SIGHUP};
    for (int cycle = 0; cycle < 100; ++cycle) {
        // The status file, the connect value and the signal vary with periods 5, 3 and 4. These
        // share no factor, so each combination turns up within 60 cycles.
        const bool statusWait = cycle % 5 == 0;
        if (statusWait) {
            fs::remove(install.StatusFile());  // the program waits about half a second for it
        } else {
            std::ofstream(install.StatusFile()) << " ";
        }
        SetVar("KVTConnectStatus", cycle % 3 != 0);
        // The longer range covers the half-second wait for the status file, so signals land both
        // during and after it.
        const int delayMs = std::uniform_int_distribution<int>(0, statusWait ? 700 : 250)(random);
        const std::string context =
            "cycle " + std::to_string(cycle) + ", signal after " + std::to_string(delayMs) + " ms";
        // A log left from the previous cycle already contains "start" and would end WaitForLog too
        // early.
        fs::remove(install.LogFile());
        const pid_t pid = Launch(install);
        ASSERT_GT(pid, 0);
        EXPECT_TRUE(WaitForLog(install)) << context;
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        kill(pid, signals[cycle % 4]);
        const std::optional<int> status = WaitEnd(pid, 20s);
        ASSERT_TRUE(status.has_value()) << "hangs: " << context;
        // The exit code below has a meaning only for a normal exit, so death by a signal is sorted
        // out first.
        ASSERT_TRUE(WIFEXITED(*status)) << "crashed: " << context << ", signal "
                                        << (WIFSIGNALED(*status) ? WTERMSIG(*status) : 0) << "\n"
                                        << ReadAll(install.Root("output.txt"));
        EXPECT_EQ(WEXITSTATUS(*status), 0) << context;
        const std::vector<std::string> log = install.Log();
        // A very early signal can end the program before it logs status 1. Then only the exit code
        // and the empty error box are checked.
        if (Contains(log, "Write Status = 1 ")) {
            ExpectOrderlyEnd(log, context);
            EXPECT_EQ(install.Status(), "4") << context;
        }
        EXPECT_EQ(ReadAll(install.ErrorBoxFile()), "") << context;
        // The EXPECT checks don't leave the loop by themselves; stopping here keeps the report to
        // the first failing cycle.
        if (testing::Test::HasFailure()) {
            break;
        }
    }
}

TEST(ProgramEndTest, ConnectionLossEndsTheProgramTheNormalWay) {
    TInstallation install;
    install.WriteConfiguration(TInstallation::RackFiles(8, 6, 3, 1));
    {
        // The inner scope closes this process's registry before the program starts, unlike the
        // signal test, which keeps it open throughout.
        TRegistryOpen registry;
        ASSERT_EQ(registry.Result, 0);
        SetVar("KVTConnectStatus", 0);
    }
    const pid_t pid = Launch(install);
    ASSERT_GT(pid, 0);
    // No signal is sent here: the program has to end by itself within the limit.
    const std::optional<int> status = WaitEnd(pid, 20s);
    ASSERT_TRUE(status.has_value()) << "the loss path did not end the program";
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    const std::vector<std::string> log = install.Log();
    EXPECT_TRUE(Contains(log, "Not connected"));
    EXPECT_TRUE(Contains(log, "Loop ConnectControl Terminated"));
    const auto done = std::find(log.begin(), log.end(), "ConnectControl.Terminated");
    // Fatal, because the next check reads the line after this one: status 3 must follow directly
    // once the connection control has ended.
    ASSERT_NE(done, log.end()) << testing::PrintToString(log);
    EXPECT_EQ(*(done + 1), "Write Status = 3 ");
    ExpectOrderlyEnd(log, "loss");
    EXPECT_EQ(install.Status(), "4");
    // Exactly the text: the box's title already names the program.
    EXPECT_EQ(ReadAll(install.ErrorBoxFile()), "Connect interrupted\n");
}

}  // namespace
