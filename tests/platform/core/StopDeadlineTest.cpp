// Once a stop signal has come, a step of the way out that never ends ends the program within the
// deadline; steps that each finish in time are never cut short, however many there are, and
// once the way out is done the deadline no longer applies. A step of the start has the longer
// start allowance, but a start that hangs still ends.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <thread>

#include "platform/StopSignals.h"

namespace {

struct TDeadlineCase {
    const char* Name;
    std::function<void(int never)> AfterSignal;  // runs in the child; never is a silent pipe
    int ExitCode;
    const char* StandardError;
};

TEST(StopDeadline, OnlyAStepThatTakesLongerThanTheDeadlineEndsTheProgram) {
    const TDeadlineCase cases[] = {
        {"stuck in a call that never returns",
         [](int never) {
             platform::NoteStartOver();
             char byte = 0;
             // Restarted after the signal's handler, as a blocking open or lock would be.
             [[maybe_unused]] const ssize_t got = read(never, &byte, 1);
             _exit(0);
         },
         1, "omniKVTlink: the stop did not finish in time; ending now\n"},
        {"two seconds of steps of 200 ms each",
         [](int) {
             platform::NoteStartOver();
             for (int step = 0; step < 10; ++step) {
                 std::this_thread::sleep_for(std::chrono::milliseconds(200));
                 platform::NoteStopProgress();
             }
             _exit(0);
         },
         0, ""},
        {"a way out that is done, then a process exit slower than the deadline",
         [](int) {
             platform::NoteStartOver();
             platform::EndStopDeadline();
             // What runs after main returns (destructors, a sanitizer's own end) is not a step.
             std::this_thread::sleep_for(std::chrono::milliseconds(1500));
             _exit(0);
         },
         0, ""},
        {"a start step of 2 s, longer than the deadline, then the start is over",
         [](int) {
             std::this_thread::sleep_for(std::chrono::seconds(2));
             platform::NoteStartOver();
             _exit(0);
         },
         0, ""},
        {"a start that hangs",
         [](int never) {
             char byte = 0;
             [[maybe_unused]] const ssize_t got = read(never, &byte, 1);
             _exit(0);
         },
         1, "omniKVTlink: the stop did not finish in time; ending now\n"},
    };
    for (const TDeadlineCase& c : cases) {
        SCOPED_TRACE(c.Name);
        int ready[2];
        int never[2];
        int errors[2];
        ASSERT_EQ(pipe(ready), 0);
        ASSERT_EQ(pipe(never), 0);
        ASSERT_EQ(pipe(errors), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            dup2(errors[1], STDERR_FILENO);
            platform::InstallStopSignals();
            platform::EndWithinAfterStopSignal(std::chrono::seconds(1), std::chrono::seconds(4));
            [[maybe_unused]] const ssize_t sent = write(ready[1], "r", 1);
            while (!platform::StopRequested()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            c.AfterSignal(never[0]);
        }
        close(ready[1]);
        close(errors[1]);
        char byte = 0;
        ASSERT_EQ(read(ready[0], &byte, 1), 1);
        kill(pid, SIGTERM);
        int status = 0;
        bool ended = false;
        for (int waited = 0; waited < 60000 && !ended; waited += 5) {
            ended = waitpid(pid, &status, WNOHANG) == pid;
            if (!ended) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        if (!ended) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        EXPECT_TRUE(ended) << "the stop signal did not end the program";
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.ExitCode);
        std::string text;
        char buffer[256];
        for (ssize_t got; (got = read(errors[0], buffer, sizeof buffer)) > 0;) {
            text.append(buffer, static_cast<std::size_t>(got));
        }
        EXPECT_EQ(text, c.StandardError);
        for (const int fd : {ready[0], never[0], never[1], errors[0]}) {
            close(fd);
        }
    }
}

}  // namespace
