// The log and the status file taken away from a running program.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <string>

#include "FaultRun.h"
#include "tests/support/TInstallation.h"
#include "tests/support/TTempDir.h"
#include "tests/support/WholeFile.h"

namespace {

using faults::TLines;

// Each line after the removal fails and is reported on standard error, no box waiting for a click
// after the stop signal; the log is not made again, and the end sequence goes on to the last
// status.
TEST(RunFault, LogDeletedWhileRunning) {
    TInstallation inst;
    inst.WriteConfiguration({});
    inst.Start();
    ASSERT_TRUE(inst.WaitForMessage(faults::FormUp)) << inst.StdErr();
    ASSERT_TRUE(std::filesystem::remove(inst.LogFile()));
    inst.Signal(SIGTERM);
    EXPECT_NE(inst.Wait(), -1) << "the program did not end";
    EXPECT_TRUE(inst.ErrorBoxes().empty());
    const TLines errors = inst.StdErrLines();
    ASSERT_FALSE(errors.empty());
    for (const std::string& error : errors) {
        EXPECT_EQ(error, faults::IoError(2, "No such file or directory", inst.LogFile()));
    }
    EXPECT_FALSE(std::filesystem::exists(inst.LogFile()));
    EXPECT_EQ(ReadAll(inst.Path("status.ini")), faults::StatusText('4'));
}

// Unwritable before the first status: the start fails, with one report and the file untouched.
TEST(RunFault, StatusFileReadOnlyAtStart) {
    TInstallation inst;
    inst.WriteConfiguration({});
    const std::string status = inst.Path("status.ini");
    WriteAll(status, "kept");
    ASSERT_EQ(chmod(status.c_str(), 0444), 0);
    inst.Start();
    const int code = inst.Wait();
    EXPECT_NE(code, 0);
    EXPECT_NE(code, -1) << "the program did not end";
    EXPECT_EQ(inst.ErrorBoxes(), TLines{"Unable to write to " + status});
    EXPECT_EQ(ReadAll(status), "kept");
    EXPECT_FALSE(faults::Contains(inst.LogMessages(), faults::FormUp));
}

// Unwritable while the window is up: the writes of status 3 and 4 are each reported (on standard
// error: a stop signal ended the program), the end goes on, and the file still holds the whole
// last status written.
TEST(RunFault, StatusFileReadOnlyBeforeTheEnd) {
    TInstallation inst;
    inst.WriteConfiguration({});
    const std::string status = inst.Path("status.ini");
    inst.Start();
    ASSERT_TRUE(inst.WaitForMessage(faults::FormUp)) << inst.StdErr();
    ASSERT_EQ(chmod(status.c_str(), 0444), 0);
    inst.Signal(SIGTERM);
    EXPECT_EQ(inst.Wait(), 1);
    const std::string error = "omniKVTlink: Unable to write to " + status;
    EXPECT_TRUE(inst.ErrorBoxes().empty());
    EXPECT_EQ(inst.StdErrLines(), (TLines{error, error}));
    EXPECT_EQ(ReadAll(status), faults::StatusText('2'));
    const TLines log = inst.LogMessages();
    EXPECT_FALSE(faults::Contains(log, "Write Status = 3 "));
    EXPECT_TRUE(faults::Contains(log, "KVTShClose 0"));
}

// Unwritable between status 1 and the main form's status 2 (the program is held while the file
// changes): the form's creation fails, which fails the start: one box, the stop steps, exit code
// 1, and the file stays whole.
TEST(RunFault, StatusFileReadOnlyBeforeTheFormsStatus) {
    for (int attempt = 1;; ++attempt) {
        TInstallation inst;
        inst.WriteConfiguration({});
        const std::string status = inst.Path("status.ini");
        inst.Start();
        // Past the registry's opening; the form's write may have come too on a slow machine,
        // which the file tells once the program is held.
        ASSERT_TRUE(inst.WaitForLog([](const TLines& log) {
            return std::any_of(log.begin(), log.end(), [](const std::string& line) {
                return line.rfind("KVTShOpen ", 0) == 0;
            });
        })) << inst.StdErr();
        inst.Signal(SIGSTOP);
        ASSERT_EQ(chmod(status.c_str(), 0444), 0);
        const bool formWroteFirst = ReadAll(status) == faults::StatusText('2');
        inst.Signal(SIGCONT);
        if (formWroteFirst && attempt < 10) {
            continue;  // the program got past the write before it was held
        }
        ASSERT_FALSE(formWroteFirst) << "the program was never held before the form's write";
        EXPECT_EQ(inst.Wait(), 1);
        const std::string error = "Unable to write to " + status;
        EXPECT_EQ(inst.ErrorBoxes(), TLines{error});
        // The failed status 4 of the stop step goes to standard error only.
        EXPECT_EQ(inst.StdErrLines(), (TLines{"omniKVTlink: " + error, "omniKVTlink: " + error}));
        EXPECT_EQ(ReadAll(status), faults::StatusText('1'));
        const TLines log = inst.LogMessages();
        EXPECT_TRUE(faults::Contains(log, "KVTShClose 0"));
        EXPECT_FALSE(faults::Contains(log, "Write Status = 3 "));
        break;
    }
}

// A file size limit reached by the log makes its next writes fail: each failure is reported and
// the program goes on to the orderly end, instead of being killed by SIGXFSZ.
TEST(RunFault, FileSizeLimitFailsLogWritesWithoutEndingTheProgram) {
    TInstallation inst;
    inst.WriteConfiguration({});
    inst.Start();
    ASSERT_TRUE(inst.WaitForMessage(faults::FormUp)) << inst.StdErr();
    const auto logSize = std::filesystem::file_size(inst.LogFile());
    rlimit limit{};
    limit.rlim_cur = logSize + 8;  // less than any log line; every status file is smaller
    limit.rlim_max = RLIM_INFINITY;
    ASSERT_EQ(prlimit(inst.Pid(), RLIMIT_FSIZE, &limit, nullptr), 0);
    inst.Signal(SIGTERM);
    const int code = inst.Wait();
    EXPECT_NE(code, -2) << "the program was killed by a signal";
    EXPECT_NE(code, -1) << "the program did not end";
    EXPECT_EQ(ReadAll(inst.Path("status.ini")), faults::StatusText('4'));
    EXPECT_TRUE(inst.ErrorBoxes().empty());
    const TLines errors = inst.StdErrLines();
    ASSERT_FALSE(errors.empty());
    for (const std::string& error : errors) {
        EXPECT_EQ(error, faults::IoError(EFBIG, "File too large", inst.LogFile()));
    }
    EXPECT_LE(std::filesystem::file_size(inst.LogFile()), logSize + 8);  // a cut line at most
}

}  // namespace
