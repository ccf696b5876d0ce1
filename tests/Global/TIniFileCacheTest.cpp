// A TIniFile keeps the parsed file while it is unchanged: every change must still be seen.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Global/ini/FileClock.h"
#include "Global/ini/TIniFile.h"
#include "tests/support/TTempDir.h"
#include "tests/support/WholeFile.h"

namespace {

const std::string OldText = "[A]\r\nK=old\r\n";

// Files left alone long enough to be kept parsed, made once for the whole suite.
class IniCacheTest : public ::testing::Test {
  protected:
    static constexpr int FileCount = 8;

    // Rather than waiting out the settle time, the files' modification times are put that far
    // back and the clock the cache compares their change times with runs that far ahead.
    static void SetUpTestSuite() {
        FDir = std::make_unique<TTempDir>();
        const std::chrono::nanoseconds past = RealTime() - Ahead;
        const timespec times[2] = {{0, UTIME_OMIT},
                                   {static_cast<time_t>(past.count() / 1'000'000'000),
                                    static_cast<long>(past.count() % 1'000'000'000)}};
        for (int n = 0; n < FileCount; ++n) {
            WriteAll(Name(n), OldText);
            ASSERT_EQ(utimensat(AT_FDCWD, Name(n).c_str(), times, 0), 0);
        }
        Global::SetFileClock([] { return RealTime() + Ahead; });
    }
    static void TearDownTestSuite() {
        Global::SetFileClock({});
        FDir.reset();
    }
    static std::chrono::nanoseconds RealTime() {
        timespec now{};
        clock_gettime(CLOCK_REALTIME_COARSE, &now);
        return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
    }
    static constexpr std::chrono::nanoseconds Ahead =
        Global::TIniFile::SettleTime + std::chrono::milliseconds(300);
    static std::string Name(int n) { return *FDir / ("f" + std::to_string(n) + ".ini"); }

    static std::unique_ptr<TTempDir> FDir;
};

std::unique_ptr<TTempDir> IniCacheTest::FDir;

// Rewrites the file where it lies, without changing its size.
void OverwriteInPlace(const std::string& file, const std::string& text) {
    const int fd = open(file.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
}

TEST_F(IniCacheTest, EveryKindOfChangeIsSeenByTheNextRead) {
    struct TCase {
        const char* Name;
        std::function<void(const std::string& file, Global::TIniFile& reader)> Change;
        std::string Expected;
    };
    const std::vector<TCase> cases = {
        {"another object writes",
         [](const std::string& file, Global::TIniFile&) {
             Global::TIniFile(file).WriteString("A", "K", "new");
         },
         "new"},
        {"the object itself writes",
         [](const std::string&, Global::TIniFile& reader) { reader.WriteString("A", "K", "own"); },
         "own"},
        {"same size, same inode",
         [](const std::string& file, Global::TIniFile&) {
             OverwriteInPlace(file, "[A]\r\nK=new\r\n");
         },
         "new"},
        {"same inode, other size",
         [](const std::string& file, Global::TIniFile&) { WriteAll(file, "[A]\r\nK=longer\r\n"); },
         "longer"},
        {"renamed over by a file with the old modification time",
         [](const std::string& file, Global::TIniFile&) {
             struct stat old {};
             ASSERT_EQ(stat(file.c_str(), &old), 0);
             const std::string other = file + ".new";
             WriteAll(other, "[A]\r\nK=new\r\n");
             const timespec times[2] = {old.st_atim, old.st_mtim};
             ASSERT_EQ(utimensat(AT_FDCWD, other.c_str(), times, 0), 0);
             ASSERT_EQ(std::rename(other.c_str(), file.c_str()), 0);
         },
         "new"},
        {"removed",
         [](const std::string& file, Global::TIniFile&) { ASSERT_EQ(unlink(file.c_str()), 0); },
         "<default>"},
    };
    ASSERT_LE(cases.size(), static_cast<std::size_t>(FileCount));
    for (std::size_t n = 0; n < cases.size(); ++n) {
        SCOPED_TRACE(cases[n].Name);
        const std::string file = Name(static_cast<int>(n));
        ASSERT_EQ(ReadAll(file), OldText);
        Global::TIniFile reader(file);
        ASSERT_EQ(reader.ReadString("A", "K", "<default>"), "old");
        ASSERT_EQ(reader.ReadInteger("A", "Missing", 7), 7);  // from the kept file
        cases[n].Change(file, reader);
        EXPECT_EQ(reader.ReadString("A", "K", "<default>"), cases[n].Expected);
        EXPECT_EQ(reader.ReadSection("A").empty(), cases[n].Expected == "<default>");
    }
}

// One object read from several threads while the file is replaced: each read gives the value
// before or after the change, and every read after it the new one.
TEST_F(IniCacheTest, OneObjectReadFromSeveralThreads) {
    const std::string file = Name(FileCount - 1);
    const Global::TIniFile reader(file);
    std::atomic<bool> changed{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int n = 0; n < 300; ++n) {
                const bool after = changed.load();
                const std::string value = reader.ReadString("A", "K", "<default>");
                if (value != "new" && (after || value != "old")) {
                    ++wrong;
                }
            }
        });
    }
    Global::TIniFile(file).WriteString("A", "K", "new");
    changed = true;
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(reader.ReadString("A", "K", "<default>"), "new");
}

}  // namespace
