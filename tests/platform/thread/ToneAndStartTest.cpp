#include "platform/ProgramStart.h"
#include "platform/Tone.h"
#include "tests/support/TTempDir.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

TEST(ToneTest, SinkRecordsTheCallsInsteadOfPlaying) {
    std::vector<std::pair<int, int>> calls;
    platform::SetToneSink([&](int f, int ms) { calls.emplace_back(f, ms); });
    platform::Beep(5000, 20);
    platform::Beep(440, 100);
    // The sink refers to the local vector, so it is removed before that goes; the next test also
    // needs the real player.
    platform::SetToneSink({});
    EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{5000, 20}, {440, 100}}));
}

TEST(ToneTest, PlayingNeverBlocksTheCaller) {
    // Without a sound device this is silent; with one it plays. Either way it returns at once:
    // a blocking Beep cannot return before its tone's second is over, whatever else the machine
    // is doing, so the bound is the tone itself.
    const auto start = std::chrono::steady_clock::now();
    platform::Beep(5000, 1000);
    platform::Beep(5000, 20);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1000ms);
}

class ProgramStartTest : public testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(FRoot / "work dir");
        FScript = FRoot / "record";
        // The record is written under another name and then moved, so once record.out exists its
        // line is complete. The stream is a temporary, closed at the end of the statement; Linux
        // refuses to execute a file still open for writing.
        std::ofstream(FScript) << "#!/bin/sh\n"
                                  "printf '%s|%s|%s\\n' \"$#\" \"$1\" \"$(pwd)\" > record.out.tmp\n"
                                  "mv record.out.tmp record.out\n";
        fs::permissions(FScript, fs::perms::owner_all);
    }

    std::string WaitForRecord(const fs::path& file) {
        // Waits at most about 5 s; if the file never comes, the line stays empty and the
        // comparison fails.
        for (int i = 0; i < 500 && !fs::exists(file); ++i) {
            std::this_thread::sleep_for(10ms);
        }
        std::ifstream in(file);
        std::string line;
        std::getline(in, line);
        return line;
    }

    TTempDir FTemp;
    // Must stay declared after FTemp, whose path initialises it.
    const fs::path FRoot{FTemp.Path()};
    fs::path FScript;
};

// Counts this process's children that have ended but were not reaped.
int ZombieChildren() {
    int zombies = 0;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string text;
        // A process may end between the listing and the read, and many entries of /proc are not
        // processes.
        if (!std::getline(stat, text)) {
            continue;
        }
        // pid (comm) state ppid ...: comm may hold blanks, so parse after the last ')'.
        std::istringstream rest(text.substr(text.rfind(')') + 1));
        char state = 0;
        long ppid = 0;
        rest >> state >> ppid;
        zombies += state == 'Z' && ppid == getpid();
    }
    return zombies;
}

TEST_F(ProgramStartTest, StartsInTheWorkingDirectoryWithOneArgumentAndReapsTheChild) {
    const fs::path dir = FRoot / "work dir";
    ASSERT_TRUE(platform::StartProgram(FScript.string(), {"/u"}, dir.string()));
    EXPECT_EQ(WaitForRecord(dir / "record.out"), "1|/u|" + dir.string());
    // The script writes its record before it exits, so reaping may come a little later; allow
    // about 2 s.
    int zombies = ZombieChildren();
    for (int i = 0; i < 200 && zombies > 0; ++i) {
        std::this_thread::sleep_for(10ms);
        zombies = ZombieChildren();
    }
    EXPECT_EQ(zombies, 0);
}

TEST_F(ProgramStartTest, AnArgumentIsNeverSeenByAShell) {
    const fs::path dir = FRoot / "work dir";
    // A shell would run the substitution and create "pwned" in the working directory; the count of
    // 1 also shows the text was not split.
    ASSERT_TRUE(platform::StartProgram(FScript.string(), {"$(touch pwned); x"}, dir.string()));
    EXPECT_EQ(WaitForRecord(dir / "record.out"), "1|$(touch pwned); x|" + dir.string());
    EXPECT_FALSE(fs::exists(dir / "pwned"));
}

TEST_F(ProgramStartTest, FailuresAreReported) {
    EXPECT_FALSE(platform::StartProgram((FRoot / "missing").string(), {"/u"}));
    EXPECT_FALSE(platform::StartProgram(FScript.string(), {"/u"}, (FRoot / "no dir").string()));
    std::ofstream(FRoot / "plain") << "not a program\n";
    // The file exists but was created without execute permission.
    EXPECT_FALSE(platform::StartProgram((FRoot / "plain").string(), {"/u"}));
}

}  // namespace
