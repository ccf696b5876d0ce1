/*
 * Checks the text of log lines, the creation of the log file, its errors and its use from two
 * threads. The fixture points the process-wide log name into a fresh temporary directory and drops
 * both the name and any test clock afterwards, so no test sees another's state. Tests that compare
 * exact text set a fixed clock before the log is created, because the opening lines carry the time
 * too.
 */
#include "Global/Log.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Global/Clock.h"
#include "Global/Paths.h"
#include "platform/Errors.h"
#include "tests/support/TTempDir.h"
#include "tests/support/WholeFile.h"

namespace {

class LogTest : public ::testing::Test {
  protected:
    // The data directory does not exist yet: CreateLog has to make it, unless the test does so
    // first.
    void SetUp() override { Global::LogName = FDir / "data/P.LOG"; }
    void TearDown() override {
        Global::SetClock({});
        Global::LogName.clear();
    }
    TTempDir FDir;
};

struct TPrefixCase {
    Global::TLocalTime Time;
    const char* Expected;
};

TEST_F(LogTest, TimePrefixPadsEveryField) {
    const std::vector<TPrefixCase> cases = {
        {{0, 0, 0, 0}, "00:00:00.000 - "},      {{23, 59, 59, 999}, "23:59:59.999 - "},
        {{9, 5, 3, 7}, "09:05:03.007 - "},      {{12, 34, 56, 78}, "12:34:56.078 - "},
        {{10, 10, 10, 100}, "10:10:10.100 - "},
    };
    for (const TPrefixCase& c : cases) {
        // The clock holds c by reference, so it is good for this round only; the next round or
        // TearDown replaces it.
        Global::SetClock([&c] { return c.Time; });
        EXPECT_EQ(Global::TimePrefix(), c.Expected);
    }
}

TEST_F(LogTest, TimePrefixOfTheSystemClockHasTheFixedShape) {
    EXPECT_TRUE(
        std::regex_match(Global::TimePrefix(), std::regex(R"([0-2]\d:[0-5]\d:[0-6]\d\.\d{3} - )")));
}

TEST_F(LogTest, CreateKeepsThePreviousLogThenEmptiesItAndWritesTheOpeningLines) {
    Global::SetClock([] { return Global::TLocalTime{1, 2, 3, 4}; });
    std::filesystem::create_directories(FDir / "data");
    // This older copy must give way: only one previous run is kept, so .1 ends up holding "old
    // run".
    WriteAll(Global::LogName + ".1", "the run before\r\n");
    WriteAll(Global::LogName, "old run\r\n");

    Global::CreateLog();
    Global::WriteLog("");
    Global::WriteLog("Write Status = 1 ");

    EXPECT_EQ(ReadAll(Global::LogName),
              "01:02:03.004 - --------------------------------------------\r\n"
              "01:02:03.004 - start\r\n"
              "01:02:03.004 - \r\n"
              "01:02:03.004 - Write Status = 1 \r\n");
    EXPECT_EQ(ReadAll(Global::LogName + ".1"), "old run\r\n");
}

TEST_F(LogTest, CreateMakesTheMissingDataDirectory) {
    Global::LogName = FDir / "a/b/data/P.LOG";
    Global::CreateLog();
    EXPECT_TRUE(std::filesystem::is_regular_file(Global::LogName));
}

TEST_F(LogTest, ALogThatCannotBeCreatedRaisesTheIOError) {
    // A plain file stands where the directory is needed, hence ENOTDIR rather than ENOENT.
    WriteAll(FDir / "data", "a file where the directory should be");
    try {
        Global::CreateLog();
        FAIL() << "no error";
    } catch (const platform::EInOutError& e) {
        EXPECT_EQ(e.ErrorCode(), ENOTDIR);
        EXPECT_NE(std::string(e.what()).find(Global::LogName), std::string::npos);
    }
}

TEST_F(LogTest, ADeletedLogIsNotCreatedAgain) {
    Global::CreateLog();
    // Writing must open an existing file only; a call that created one would hide the loss.
    std::filesystem::remove(Global::LogName);
    try {
        Global::WriteLog("lost");
        FAIL() << "no error";
    } catch (const platform::EInOutError& e) {
        EXPECT_EQ(e.ErrorCode(), ENOENT);
    }
    EXPECT_FALSE(std::filesystem::exists(Global::LogName));
}

TEST_F(LogTest, LinesFromTwoThreadsNeverMix) {
    Global::CreateLog();
    const int perThread = 300;
    auto writer = [](char letter) {
        for (int i = 0; i < perThread; ++i) {
            Global::WriteLog(std::string(40, letter) + std::to_string(i));
        }
    };
    std::thread a(writer, 'a');
    std::thread b(writer, 'b');
    a.join();
    b.join();

    std::istringstream log(ReadAll(Global::LogName));
    // getline takes off the line feed only, so the carriage return is still part of each line.
    const std::regex shape(R"(\d\d:\d\d:\d\d\.\d{3} - (-{44}|start|(a{40}|b{40})\d+)\r)");
    int lines = 0;
    for (std::string line; std::getline(log, line); ++lines) {
        EXPECT_TRUE(std::regex_match(line, shape)) << line;
    }
    // The two opening lines and 300 from each thread make 602, so a lost line shows as well as a
    // mixed one.
    EXPECT_EQ(lines, 2 + 2 * perThread);
}

}  // namespace
