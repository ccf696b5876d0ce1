// Files the program reads that are not what a configuration file should be: each reads as a
// missing file would, at once, with one log line naming it and why.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Global/Log.h"
#include "Global/Paths.h"
#include "Global/ini/ReadReport.h"
#include "Global/ini/TIniFile.h"
#include "platform/FileSystem.h"
#include "tests/support/TTempDir.h"
#include "tests/support/WholeFile.h"

namespace {

// A file write-only even for the superuser: the kernel checks a sysctl's mode bits itself.
constexpr const char* WriteOnlyFile = "/proc/sys/vm/compact_memory";

// Make puts the unreadable thing at the path, and Reason is the exact text the log line must end
// with. Name serves as both the trace label and the file name.
struct TRefusedCase {
    const char* Name;
    std::function<void(const std::string& path)> Make;
    const char* Reason;
};

const std::vector<TRefusedCase>& RefusedCases() {
    static const std::vector<TRefusedCase> cases = {
        {"FIFO", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); },
         "not a regular file"},
        {"device",
         [](const std::string& path) { std::filesystem::create_symlink("/dev/null", path); },
         "not a regular file"},
        {"directory", [](const std::string& path) { std::filesystem::create_directory(path); },
         "Is a directory"},
        {"larger than 64 MB",
         [](const std::string& path) {
             // The file starts with a valid K=1, so a read that ignored the size would return "1"
             // instead of the default. Growing it to one byte over the limit tests the boundary
             // itself.
             WriteAll(path, "[S]\r\nK=1\r\n");
             std::filesystem::resize_file(path, platform::MaxReadFileSize + 1);
         },
         "larger than 67108864 bytes"},
        {"unreadable",
         [](const std::string& path) { std::filesystem::create_symlink(WriteOnlyFile, path); },
         "Permission denied"},
    };
    return cases;
}

// Returns the bare messages, so that tests can compare them without knowing the time.
std::vector<std::string> LogMessages() {
    std::istringstream log(ReadAll(Global::LogName));
    std::vector<std::string> messages;
    for (std::string line; std::getline(log, line);) {
        // The first 15 characters are the time prefix and the last is the '\r' that getline
        // leaves. A line of 40 characters gives substr(15, 24), which is characters 15 to 38.
        messages.push_back(line.substr(15, line.size() - 16));
    }
    return messages;
}

// Sends read reports to a log of the test's own. The reporter and LogName are globals that outlive
// a test, so TearDown resets both while FDir still exists.
class FileReadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Global::LogName = FDir / "P.LOG";
        WriteAll(Global::LogName, "");
        Global::ReportReadsToLog();
    }
    void TearDown() override {
        Global::SetReadReporter({});
        Global::LogName.clear();
    }
    TTempDir FDir;
};

// A read that blocks would hang the test: it runs on its own thread, and a FIFO left waiting is
// released by opening its other end.
std::string ReadWithin(const std::string& path, std::chrono::seconds patience, bool* returned) {
    // The detached thread may still be inside set_value when this function returns, so both sides
    // share ownership of the promise.
    auto result = std::make_shared<std::promise<std::string>>();
    std::future<std::string> value = result->get_future();
    std::thread([path, result] {
        result->set_value(Global::TIniFile(path).ReadString("S", "K", "default"));
    }).detach();
    *returned = value.wait_for(patience) == std::future_status::ready;
    if (!*returned) {
        // With O_NONBLOCK this open cannot hang in turn: it fails when no reader is waiting on the
        // FIFO. When one is, the open lets it go on, and the close gives it end of file.
        const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) {
            close(fd);
        }
        value.wait();
    }
    return value.get();
}

// The log grows from case to case, but each line names its own path, so counting exact matches
// keeps the cases apart. A count of 1 rules out both a silent refusal and a repeated line.
TEST_F(FileReadTest, WhatIsNoRegularFileOfASaneSizeReadsAsMissingWithOneLogLine) {
    for (const TRefusedCase& c : RefusedCases()) {
        SCOPED_TRACE(c.Name);
        const std::string path = FDir / (std::string(c.Name) + ".ini");
        // A failed ASSERT_EQ inside Make leaves only that lambda, so the checks below still run.
        c.Make(path);
        bool returned = false;
        EXPECT_EQ(ReadWithin(path, std::chrono::seconds(30), &returned), "default");
        EXPECT_TRUE(returned) << "the read blocked";
        const std::vector<std::string> log = LogMessages();
        EXPECT_EQ(std::count(log.begin(), log.end(),
                             "Cannot read " + path + ": " + std::string(c.Reason)),
                  1)
            << ::testing::PrintToString(log);
    }
}

// One TIniFile meets a directory twice, then a readable file, then a directory again. The three
// refused reads give two lines: the second is suppressed as a repeat, and the successful read
// makes the third count as new.
TEST_F(FileReadTest, ALineAgainOnlyOnceTheFileWasReadableInBetween) {
    const std::string path = FDir / "s.ini";
    std::filesystem::create_directory(path);
    const std::string line = "Cannot read " + path + ": Is a directory";
    Global::TIniFile ini(path);
    ini.ReadString("S", "K", "");
    ini.ReadString("S", "K", "");
    std::filesystem::remove(path);
    WriteAll(path, "[S]\r\nK=1\r\n");
    EXPECT_EQ(ini.ReadString("S", "K", ""), "1");
    std::filesystem::remove(path);
    std::filesystem::create_directory(path);
    ini.ReadString("S", "K", "");
    const std::vector<std::string> log = LogMessages();
    EXPECT_EQ(log, (std::vector<std::string>{line, line}));
}

TEST(ReadWholeFile, ReadsARegularFileAndTellsAMissingOneFromARefusedOne) {
    TTempDir dir;
    // The explicit length 3 keeps the text after the NUL; built from the literal alone, the string
    // would end at "a".
    WriteAll(dir / "f", std::string("a\0b", 3));
    const platform::TFileContent read = platform::ReadWholeFile(dir / "f");
    EXPECT_EQ(read.State, platform::TFileContent::TState::Read);
    EXPECT_EQ(read.Text, std::string("a\0b", 3));
    EXPECT_EQ(read.Info.st_size, 3);
    // "f/below" asks for an entry under a regular file, which the system reports with a different
    // error than an absent name, yet it must count as missing too, as must the empty path.
    for (const std::string& missing : {dir / "none", dir / "f/below", std::string()}) {
        EXPECT_EQ(platform::ReadWholeFile(missing).State, platform::TFileContent::TState::Missing)
            << missing;
    }
    // The same 3-byte file is refused once the caller's limit is 2, and the reason quotes that
    // limit.
    const platform::TFileContent limited = platform::ReadWholeFile(dir / "f", 2);
    EXPECT_EQ(limited.State, platform::TFileContent::TState::Refused);
    EXPECT_EQ(limited.Reason, "larger than 2 bytes");
}

}  // namespace
