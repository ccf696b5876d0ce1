// The editor's save of the calibration under faults: a read-only directory, a full disk and the
// process killed in the middle. The settings file must always be the old or the new whole file.
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Global/Paths.h"
#include "iod_u/CalibrationSettings.h"
#include "platform/Errors.h"
#include "platform/numbers/CoefficientText.h"
#include "tests/support/TTempDir.h"
#include "tests/support/WholeFile.h"

namespace {

namespace fs = std::filesystem;
using TEntries = std::vector<Global::TIniFile::TEntry>;

constexpr uid_t Nobody = 65534;

// A settings file as an installation has it: notes, then the calibration the editor rewrites.
std::string OldSettings(std::size_t notesBytes) {
    std::string text = "; calibrated at commissioning\r\n[Notes]\r\n";
    for (int line = 0; text.size() < notesBytes; ++line) {
        text += "Line" + std::to_string(line) + "=checked against the reference gauge\r\n";
    }
    text += "[AnalogInput_Coefficients]\r\n";
    for (int n = 0; n < 32; ++n) {
        text += "Coefficient" + std::to_string(n) + "=1\r\n";
    }
    return text;
}

// What closing the editor writes for 32 channels; each set longer than the old file's values.
TEntries Calibration(const char* coefficient, int offset) {
    TEntries entries;
    for (int n = 0; n < 32; ++n) {
        entries.push_back(
            iod_u::CoefficientEntry(n, platform::ParseCoefficient(coefficient).Value));
    }
    for (int n = 0; n < 32; ++n) {
        entries.push_back(iod_u::OffsetEntry(n, offset + n));
    }
    return entries;
}

std::vector<std::string> Names(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Runs body in a forked child and returns what it reports: "saved" or the error's text.
std::string InChild(const std::function<std::string()>& body) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        return "no pipe";
    }
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipeFds[0]);
        std::string result;
        try {
            result = body();
        } catch (const std::exception& error) {
            result = error.what();
        }
        [[maybe_unused]] const ssize_t ignored = write(pipeFds[1], result.data(), result.size());
        _exit(0);
    }
    close(pipeFds[1]);
    std::string result;
    char buffer[512];
    for (ssize_t got; (got = read(pipeFds[0], buffer, sizeof buffer)) > 0;) {
        result.append(buffer, static_cast<std::size_t>(got));
    }
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? result : "child failed";
}

std::string Save(const std::string& settings, const TEntries& entries) {
    iod_u::SaveSettings(settings, entries);
    return "saved";
}

class SettingsSaveFaultTest : public ::testing::Test {
  protected:
    std::string Settings() const { return FDir / "settings.ini"; }
    std::string Backup() const { return iod_u::BackupName(Settings()); }

    TTempDir FDir;
};

// A directory that cannot take a new file, holding a file that may be written (as a supervising
// program may set up the status file): the file is rewritten in place, same inode, whole new
// content; the settings save skips its backup with one log line and leaves an older backup be.
// The superuser ignores directory rights, so the writing child then runs as nobody.
TEST_F(SettingsSaveFaultTest, DirectoryWithoutWriteRightRewritesTheFileInPlace) {
    const std::string log = FDir / "P.LOG";
    const std::string status = FDir / "status.ini";
    const std::string old = OldSettings(2000);
    WriteAll(Settings(), old);
    WriteAll(Backup(), "older backup");
    WriteAll(status, " ");
    WriteAll(log, "");
    for (const std::string& file : {Settings(), status, log}) {
        ASSERT_EQ(chmod(file.c_str(), 0666), 0);
    }
    struct stat settingsBefore {};
    struct stat statusBefore {};
    ASSERT_EQ(stat(Settings().c_str(), &settingsBefore), 0);
    ASSERT_EQ(stat(status.c_str(), &statusBefore), 0);
    const std::vector<std::string> before = Names(FDir.Path());
    ASSERT_EQ(chmod(FDir.Path().c_str(), 0555), 0);
    const std::string result = InChild([&] {
        if (geteuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setgid(Nobody) != 0 || setuid(Nobody) != 0)) {
            return std::string("cannot run as nobody");
        }
        Global::LogName = log;
        Global::TIniFile(status).WriteString("General", "Status", "1");
        return Save(Settings(), Calibration("1.1", 7));
    });
    ASSERT_EQ(chmod(FDir.Path().c_str(), 0700), 0);
    EXPECT_EQ(result, "saved");
    EXPECT_EQ(ReadAll(status), " \r\n[General]\r\nStatus=1\r\n");
    const std::string saved = ReadAll(Settings());
    EXPECT_NE(saved.find("Coefficient31=1.10000000000036\r\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("Offset31=38\r\n"), std::string::npos) << saved;
    EXPECT_EQ(saved.rfind("; calibrated at commissioning\r\n", 0), 0u);
    struct stat settingsAfter {};
    struct stat statusAfter {};
    ASSERT_EQ(stat(Settings().c_str(), &settingsAfter), 0);
    ASSERT_EQ(stat(status.c_str(), &statusAfter), 0);
    EXPECT_EQ(settingsAfter.st_ino, settingsBefore.st_ino);
    EXPECT_EQ(statusAfter.st_ino, statusBefore.st_ino);
    EXPECT_EQ(ReadAll(Backup()), "older backup");
    EXPECT_EQ(Names(FDir.Path()), before);
    const std::string logText = ReadAll(log);
    EXPECT_EQ(logText.substr(std::min<std::size_t>(15, logText.size())),
              "Backup " + Backup() + " skipped: its directory cannot be written\r\n");
}

// A file size limit, as a full disk: the backup (as large as the old file) fits or not, the new
// settings file never does. The save fails naming the file it could not write, the settings
// file stays whole, the backup is the old file or the older backup, and no temporary file stays.
TEST_F(SettingsSaveFaultTest, NoRoomForTheNewFile) {
    const std::string old = OldSettings(4000);
    struct TCase {
        const char* Name;
        rlim_t Limit;
        bool BackupFits;
    };
    const std::vector<TCase> cases = {
        {"room for the backup only", old.size() + 100, true},
        {"room for part of the backup", old.size() - 100, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteAll(Settings(), old);
        WriteAll(Backup(), "older backup");
        const std::string result = InChild([&] {
            signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{c.Limit, c.Limit};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
                return std::string("no limit");
            }
            return Save(Settings(), Calibration("1.1", 7));
        });
        EXPECT_EQ(result, "Unable to write to " + (c.BackupFits ? Settings() : Backup()));
        EXPECT_EQ(ReadAll(Settings()), old);
        EXPECT_EQ(ReadAll(Backup()), c.BackupFits ? old : "older backup");
        EXPECT_EQ(Names(FDir.Path()),
                  (std::vector<std::string>{"settings.ini", "settings.ini.bak"}));
    }
}

// A process saving over and over, killed at random moments: after every kill the settings file
// and its backup are each one of the two whole files the saves write. A kill can leave the one
// temporary file the save had open, never more.
TEST_F(SettingsSaveFaultTest, KilledInTheMiddleOfASave) {
    const TEntries first = Calibration("1.1", 7);
    const TEntries second = Calibration("0.5", -300);
    WriteAll(Settings(), OldSettings(32 * 1024));
    iod_u::SaveSettings(Settings(), first);
    const std::string firstText = ReadAll(Settings());
    const auto begin = std::chrono::steady_clock::now();
    iod_u::SaveSettings(Settings(), second);
    const auto saveTime = std::chrono::steady_clock::now() - begin;
    const std::string secondText = ReadAll(Settings());
    iod_u::SaveSettings(Settings(), first);
    ASSERT_NE(firstText, secondText);
    const auto whole = [&](const std::string& text) {
        return text == firstText || text == secondText;
    };

    // Delays up to a few saves long, so that kills land in every step of one.
    const auto longest = std::max<int64_t>(
        1000, 3 * std::chrono::duration_cast<std::chrono::microseconds>(saveTime).count());
    std::mt19937 random(20240611);
    std::uniform_int_distribution<int64_t> delay(0, longest);
    std::size_t left = 0;
    int killedMidway = 0;
    for (int round = 0; round < 200; ++round) {
        const pid_t pid = fork();
        if (pid == 0) {
            for (int n = 0;; ++n) {
                iod_u::SaveSettings(Settings(), n % 2 == 0 ? second : first);
            }
        }
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
        kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child ended by itself in round " << round;
        ASSERT_TRUE(whole(ReadAll(Settings()))) << "settings file broken in round " << round;
        ASSERT_TRUE(whole(ReadAll(Backup()))) << "backup broken in round " << round;
        const std::size_t now = Names(FDir.Path()).size() - 2;
        ASSERT_LE(now, left + 1) << "more than one temporary file left by round " << round;
        killedMidway += now > left ? 1 : 0;
        left = now;
    }
    std::cout << "temporary files left by 200 kills: " << left << " (kill delays 0.." << longest
              << " us)\n";
    iod_u::SaveSettings(Settings(), second);
    EXPECT_EQ(ReadAll(Settings()), secondText);
}

}  // namespace
