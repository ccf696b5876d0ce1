// The INI layer alone (no log, no Qt): a refused read goes to the reporter its user sets.
#include "Global/ini/ReadReport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Global/ini/TIniFile.h"
#include "tests/support/TTempDir.h"
#include "tests/support/WholeFile.h"

namespace {

class ReadReportTest : public ::testing::Test {
  protected:
    // The reporter is process-wide and captures this fixture, so TearDown has to clear it before
    // FReports is destroyed.
    void SetUp() override {
        Global::SetReadReporter(
            [this](const std::string& message) { FReports.push_back(message); });
    }
    void TearDown() override { Global::SetReadReporter({}); }
    TTempDir FDir;
    std::vector<std::string> FReports;
};

TEST_F(ReadReportTest, ARefusedFileIsReportedOnceWithItsReasonAndReadsAsMissing) {
    const std::string path = FDir / "fifo.ini";
    // A FIFO exists but is no regular file. An ordinary blocking open would wait for a writer, so
    // this test also shows that the read comes back.
    ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
    const Global::TIniFile ini(path);
    // Two reads through one object give their defaults, yet only one message may arrive.
    EXPECT_EQ(ini.ReadInteger("S", "K", 7), 7);
    EXPECT_EQ(ini.ReadString("S", "K", "d"), "d");
    EXPECT_EQ(FReports, (std::vector<std::string>{"Cannot read " + path + ": not a regular file"}));
}

TEST_F(ReadReportTest, AMissingOrReadableFileIsNotReported) {
    WriteAll(FDir / "f.ini", "[S]\r\nK=1\r\n");
    EXPECT_EQ(Global::TIniFile(FDir / "f.ini").ReadInteger("S", "K", 0), 1);
    // A file that does not exist is an ordinary case: the default is given and nothing is
    // reported.
    EXPECT_EQ(Global::TIniFile(FDir / "none.ini").ReadInteger("S", "K", 0), 0);
    EXPECT_TRUE(FReports.empty());
}

}  // namespace
