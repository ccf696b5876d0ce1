/*
 * Runs the program's start and stop steps inside a temporary directory and checks the global
 * paths, the log and the status file they leave. A test first writes the files it needs or sets
 * FOnSleep, then calls Start, which writes the INI file and starts from it, and reads the log back
 * afterwards. The current directory, the sleep hook, the stop request and the Global paths belong
 * to the whole process, so TearDown puts them back for the next test.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "Global/GlobalUnit.h"
#include "Global/Paths.h"
#include "Global/Status.h"
#include "platform/PathExpand.h"
#include "platform/Sleep.h"
#include "platform/StopSignals.h"
#include "tests/support/TTempDir.h"
#include "tests/support/WholeFile.h"

namespace {

// The messages of the log, without their time prefixes.
std::vector<std::string> LogMessages() {
    std::istringstream log(ReadAll(Global::LogName));
    std::vector<std::string> messages;
    for (std::string line; std::getline(log, line);) {
        EXPECT_GE(line.size(), 16u);
        EXPECT_EQ(line.back(), '\r');
        // Cuts the 15-character time prefix and the final '\r'. For "start" the line has 21
        // characters, and substr(15, 5) returns the word; a line of 16 gives an empty message.
        messages.push_back(line.substr(15, line.size() - 16));
    }
    return messages;
}

// The line ends with the round and then its last digit: round 3 ends in "3  3", round 10 in "10
// 0".
std::string WaitLine(const std::string& status, int round) {
    return "- StatusName not found:    <" + status + ">     " + std::to_string(round) + "  " +
           std::to_string(round % 10);
}

// Runs the start step of program dir/A/P with the given program INI file, from dir/W.
class GlobalStartTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::create_directories(FDir / "A");
        std::filesystem::create_directories(FDir / "W");
        // Must be read before the chdir below, or TearDown would have no way back.
        FOldDir = platform::CurrentDir();
        ASSERT_EQ(chdir((FDir / "W").c_str()), 0);
        // The hook captures this, so it has to be removed before the fixture is destroyed.
        platform::SetSleepHook([this](std::chrono::milliseconds duration) {
            // Recording the sleep first makes the size the number of the current round, counted
            // from 1, when FOnSleep is called.
            FSleeps.push_back(duration);
            if (FOnSleep) {
                FOnSleep(static_cast<int>(FSleeps.size()));
            }
        });
    }
    void TearDown() override {
        // A test that has called Stop itself leaves LogName empty, and Stop is not run a second
        // time.
        if (!Global::LogName.empty()) {
            Global::Stop();
        }
        platform::SetSleepHook({});
        // Without this, the SIGTERM one test raises would still count as a stop request in the
        // tests after it.
        platform::ClearStopRequest();
        ASSERT_EQ(chdir(FOldDir.c_str()), 0);
    }
    // Only the INI file is written: A/P itself is just the path from which the names are derived.
    // Files that must exist at the start, and FOnSleep, have to be in place before this call.
    void Start(const std::string& ini) {
        WriteAll(FDir / "A/P.INI", ini);
        Global::StartFrom(FDir / "A/P");
    }

    TTempDir FDir;
    std::string FOldDir;
    std::vector<std::chrono::milliseconds> FSleeps;
    std::function<void(int round)> FOnSleep;
};

// The relative paths resolve against W, the current directory, and not against the program's
// directory A: "../A/./s.ini" becomes A/s.ini. The status file already exists, so no sleep is
// expected.
TEST_F(GlobalStartTest, PathsComeFromTheProgramFileAndTheCurrentDirectory) {
    WriteAll(FDir / "W/status.ini", "");
    Start("[General]\r\nStatusFilePath=status.ini\r\nSettingsFilePath=../A/./s.ini\r\n");
    EXPECT_EQ(Global::ExeDir, FDir / "A/");
    EXPECT_EQ(Global::ExeName, "P");
    EXPECT_EQ(Global::IniName, FDir / "A/P.INI");
    EXPECT_EQ(Global::LogName, FDir / "A/data/P.LOG");
    EXPECT_EQ(Global::StatusName, FDir / "W/status.ini");
    EXPECT_EQ(Global::SettingsName, FDir / "A/s.ini");
    EXPECT_TRUE(FSleeps.empty());
    const std::vector<std::string> log = LogMessages();
    ASSERT_GE(log.size(), 8u);
    // Six lines come before the part checked here, so index 6 is the first that depends on whether
    // the status file exists.
    EXPECT_EQ(log[6], "StatusFile:              <" + FDir / "W/status.ini" + ">");
    EXPECT_EQ(log[7], "Write Status = 1 ");
    EXPECT_EQ(ReadAll(FDir / "W/status.ini"), "[General]\r\nStatus=1\r\n");
}

// The wait gives up after ten rounds of 50 ms, half a second in all, and the program then creates
// the file itself.
TEST_F(GlobalStartTest, NobodyCreatesTheStatusFile) {
    Start("[General]\r\nStatusFilePath=status.ini\r\n");
    const std::string status = FDir / "W/status.ini";
    std::vector<std::string> expected;
    for (int round = 1; round <= 10; ++round) {
        expected.push_back(WaitLine(status, round));
    }
    expected.insert(expected.end(),
                    {"- StatusName Assign", "- StatusName Rewrite", "- StatusName Write StatusText",
                     "- StatusName Close", "Write Status = 1 "});
    const std::vector<std::string> log = LogMessages();
    // Guards the iterator range below; more lines may follow, since the other configuration paths
    // are logged as well.
    ASSERT_GE(log.size(), 6 + expected.size());
    EXPECT_EQ(std::vector<std::string>(log.begin() + 6, log.begin() + 6 + expected.size()),
              expected);
    EXPECT_EQ(FSleeps, std::vector<std::chrono::milliseconds>(10, std::chrono::milliseconds(50)));
    // The blank first line comes from creating the file; writing the status adds the section after
    // it and leaves that line alone.
    EXPECT_EQ(ReadAll(status), " \r\n[General]\r\nStatus=1\r\n");
}

// The file appears during the sleep of round 4, so that round's line is still logged but no fifth
// follows. The Status=0 found there is replaced by 1, and none of the creation messages appear.
TEST_F(GlobalStartTest, StatusFileCreatedDuringTheFourthRound) {
    const std::string status = FDir / "W/status.ini";
    FOnSleep = [&](int round) {
        if (round == 4) {
            WriteAll(status, "[General]\r\nStatus=0\r\n");
        }
    };
    Start("[General]\r\nStatusFilePath=status.ini\r\n");
    const std::vector<std::string> log = LogMessages();
    ASSERT_GE(log.size(), 11u);
    EXPECT_EQ(
        std::vector<std::string>(log.begin() + 6, log.begin() + 11),
        (std::vector<std::string>{WaitLine(status, 1), WaitLine(status, 2), WaitLine(status, 3),
                                  WaitLine(status, 4), "Write Status = 1 "}));
    EXPECT_EQ(ReadAll(status), "[General]\r\nStatus=1\r\n");
}

TEST_F(GlobalStartTest, AStopSignalEndsTheStatusWaitAfterTheCurrentRound) {
    // Has to come before the raise: the default action of SIGTERM would end the test process.
    platform::InstallStopSignals();
    FOnSleep = [](int round) {
        if (round == 3) {
            std::raise(SIGTERM);
        }
    };
    Start("[General]\r\nStatusFilePath=status.ini\r\n");
    EXPECT_EQ(FSleeps.size(), 3u);
    const std::vector<std::string> log = LogMessages();
    // Six opening lines and three wait lines make nine. Nothing follows them, so after the stop
    // request the start neither creates the status file nor goes on to the other paths.
    ASSERT_EQ(log.size(), 9u);
    EXPECT_EQ(log.back(), WaitLine(FDir / "W/status.ini", 3));
}

// Only StatusFilePath is given, and empty; the other keys are absent and are reported as incorrect
// in the same way. BaseName and RouterName get a "not found" line in addition, SettingsName and
// TuningName do not.
TEST_F(GlobalStartTest, EmptyPathsAreIncorrectAndNoStatusIsWritten) {
    Start("[General]\r\nStatusFilePath=\r\n");
    const std::vector<std::string> log = LogMessages();
    const std::vector<std::string> expected = {
        "--------------------------------------------",
        "start",
        "IniFile:  " + FDir / "A/P.INI",
        "Create  " + FDir / "A/P.INI" + " OK",
        "Read  StatusName: <>",
        "StatusName is incorrect ",
        "Status 1 not written: StatusFilePath is empty",
        "SettingsName is incorrect ",
        "TuningName is incorrect ",
        "BaseName is incorrect ",
        "BaseName not found         <>",
        "RouterName is incorrect ",
        "RouterName not found        <>",
    };
    EXPECT_EQ(log, expected);
    // A directory iterator equals the default-constructed end iterator only when there is no entry
    // to visit.
    EXPECT_EQ(std::filesystem::directory_iterator(FDir / "W"),
              std::filesystem::directory_iterator{})
        << "nothing may be written to the current directory";
}

TEST_F(GlobalStartTest, ConfigurationPathsAreLocatedAndLogged) {
    WriteAll(FDir / "W/s.ini", "");
    WriteAll(FDir / "W/b.ini", "");
    Start(
        "[General]\r\nSettingsFilePath=s.ini\r\nTuningFilePath=t.ini\r\n"
        "BaseFilePath=b.ini\r\nRouterFilePath=/nowhere/r.ini\r\n");
    const std::vector<std::string> log = LogMessages();
    ASSERT_EQ(log.size(), 11u);
    // The first seven lines deal with the start and the missing status path, which leaves one line
    // for each of the four configuration paths.
    EXPECT_EQ(std::vector<std::string>(log.begin() + 7, log.end()),
              (std::vector<std::string>{
                  "SettingsName               <" + FDir / "W/s.ini" + ">",
                  "TuningName not found       <" + FDir / "W/t.ini" + ">",
                  "BaseName                   <" + FDir / "W/b.ini" + ">",
                  "RouterName not found        </nowhere/r.ini>",
              }));
    // A file that is not found still keeps its resolved path.
    EXPECT_EQ(Global::TuningName, FDir / "W/t.ini");
}

TEST_F(GlobalStartTest, APathLongerThanTheLimitIsRejectedAndTreatedAsEmpty) {
    // A current directory deep enough that a 1000-byte relative path passes 4095 bytes.
    std::string deep = FDir / "W";
    // Each step adds 201 characters, so the loop ends between 3200 and 3400. With a slash and the
    // 1000-byte name the path has at least 4201 bytes, over the limit, while the directory alone
    // stays under it and can be entered.
    while (deep.size() < 3200) {
        deep += "/" + std::string(200, 'd');
    }
    std::filesystem::create_directories(deep);
    ASSERT_EQ(chdir(deep.c_str()), 0);
    Start("[General]\r\nSettingsFilePath=" + std::string(1000, 's') + "\r\n");
    const std::vector<std::string> log = LogMessages();
    // One more than the 13 lines of the start with empty paths: the rejection is logged, then the
    // path is treated as empty.
    ASSERT_EQ(log.size(), 14u);
    EXPECT_EQ(log[7], "SettingsFilePath rejected: the path is longer than 4095 bytes");
    EXPECT_EQ(log[8], "SettingsName is incorrect ");
    EXPECT_EQ(Global::SettingsName, "");
}

// Backslashes work as slashes, so "..\A\.\s.ini" gives A/s.ini. A drive is refused with a full
// path, as in "C:\cfg\t.ini", and also without any separator, as in "d:r.ini"; the name is then
// empty.
TEST_F(GlobalStartTest, BackslashesSeparateDirectoriesAndADriveLetterIsRejected) {
    Start(
        "[General]\r\nSettingsFilePath=..\\A\\.\\s.ini\r\nTuningFilePath=C:\\cfg\\t.ini\r\n"
        "BaseFilePath=sub\\b.ini\r\nRouterFilePath=d:r.ini\r\n");
    EXPECT_EQ(Global::SettingsName, FDir / "A/s.ini");
    EXPECT_EQ(Global::TuningName, "");
    EXPECT_EQ(Global::BaseName, FDir / "W/sub/b.ini");
    EXPECT_EQ(Global::RouterName, "");
    const std::vector<std::string> log = LogMessages();
    ASSERT_EQ(log.size(), 14u);
    EXPECT_EQ(
        std::vector<std::string>(log.begin() + 7, log.end()),
        (std::vector<std::string>{
            "SettingsName not found:    <" + FDir / "A/s.ini" + ">",
            "TuningFilePath rejected: the drive of <C:\\cfg\\t.ini> cannot be mapped",
            "TuningName is incorrect ", "BaseName not found         <" + FDir / "W/sub/b.ini" + ">",
            "RouterFilePath rejected: the drive of <d:r.ini> cannot be mapped",
            "RouterName is incorrect ", "RouterName not found        <>"}));
}

TEST_F(GlobalStartTest, StopWritesStatusFourAndReleasesThePaths) {
    WriteAll(FDir / "W/status.ini", "");
    Start("[General]\r\nStatusFilePath=status.ini\r\n");
    // Copied because Stop clears LogName, and the log is still to be read.
    const std::string log = Global::LogName;
    Global::WriteStatus("2");
    Global::Stop();
    // The status goes from 1 to 2 to 4 in the same key, so only the last value remains in the
    // file; the log keeps the earlier ones.
    EXPECT_EQ(ReadAll(FDir / "W/status.ini"), "[General]\r\nStatus=4\r\n");
    EXPECT_TRUE(Global::LogName.empty());
    EXPECT_TRUE(Global::StatusName.empty());
    EXPECT_TRUE(Global::ExeDir.empty());
    EXPECT_NE(ReadAll(log).find("Write Status = 2 \r\n"), std::string::npos);
    // The expected text is 19 characters long with its line end, so this checks that Stop logs
    // nothing after the status.
    EXPECT_EQ(ReadAll(log).substr(ReadAll(log).size() - 19), "Write Status = 4 \r\n");
}

}  // namespace
