// The Exit command with the real start and end sequence of the units, in this process.
#include <QApplication>
#include <QTest>
#include <QTimer>

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "Global/GlobalUnit.h"
#include "iod_mem/iod_mem.h"
#include "iod_u/TForm1.h"
#include "iod_u/TPel.h"
#include "platform/PathExpand.h"
#include "platform/TThread.h"
#include "platform/widgets/TLabel.h"
#include "tests/support/TInstallation.h"
#include "tests/support/WholeFile.h"

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

namespace {

// Fixture for running the program's units inside the test process. RunUntilExit changes the
// working directory of the whole process, and the Exit command then moves it on to the loader's
// directory, so the old one is kept in FOldDir.
class ExitTest : public testing::Test {
  protected:
    ExitTest() : FInstall(TInstallation::TProgram::None), FOldDir(platform::CurrentDir()) {
        FInstall.WriteConfiguration(TInstallation::RackFiles(8, 6, 3));
    }
    // This body runs before FInstall is destroyed, so the process has already left the temporary
    // directory by then.
    ~ExitTest() override { [[maybe_unused]] const int back = ::chdir(FOldDir.c_str()); }

    void AddLoader() {
        fs::create_directories(FInstall.Root("loader"));
        const fs::path loader = FInstall.Root("loader/loader");
        // The script records its argument count, first argument and working directory. It writes
        // to a temporary name and renames it, so a test that polls for "record" can't read half a
        // line.
        std::ofstream(loader) << "#!/bin/sh\nprintf '%s|%s|%s\\n' \"$#\" \"$1\" \"$(pwd)\" > "
                                 "record.tmp && mv record.tmp record\n";
        fs::permissions(loader, fs::perms::owner_all);
    }

    // Runs the program's life in this process, with an Exit click once the loop runs.
    void RunUntilExit() {
        ASSERT_EQ(::chdir(FInstall.Dir().c_str()), 0);
        Global::StartFrom(FInstall.Program());
        iod_mem::Start();
        iod_u::Form1 = new iod_u::TForm1;
        iod_u::Form1->FormCreate();
        iod_u::Form1->show();
        bool timedOut = false;
        QTimer::singleShot(100,
                           [] { QTest::mouseClick(iod_u::LinkPanel->FExitLabel, Qt::LeftButton); });
        // Watchdog: without it a dead Exit click would hang the test run. It ends the loop itself,
        // so the teardown below still runs.
        QTimer::singleShot(10000, [&] {
            timedOut = true;
            QApplication::exit(1);
        });
        QApplication::exec();
        EXPECT_FALSE(timedOut) << "Exit did not end the loop";
        // The program's end, as the entry runs it.
        platform::TThread::ShutdownAll();
        iod_u::Form1->FormDestroy();
        delete iod_u::Form1;
        // The next test in this process builds a new form, so no pointer to the deleted one may
        // remain.
        iod_u::Form1 = nullptr;
        iod_u::LinkPanel = nullptr;
        iod_mem::Stop();
        Global::Stop();
        platform::TThread::ResetShutdownForTests();
    }

    // The log from the Exit command's first line on.
    Lines ExitLines() {
        const Lines log = FInstall.Log();
        // If the line is missing, the result is empty and the callers' size check fails before
        // they index into it.
        const auto first = std::find(log.begin(), log.end(), "CurrentDir " + FInstall.Dir());
        return Lines(first, log.end());
    }

    TInstallation FInstall;
    std::string FOldDir;
};

TEST_F(ExitTest, StartsTheLoaderInItsDirectoryWithUAndEndsTheNormalWay) {
    AddLoader();
    RunUntilExit();
    const Lines lines = ExitLines();
    ASSERT_EQ(lines.size(), 6u) << testing::PrintToString(FInstall.Log());
    EXPECT_EQ(lines[1], "Exec loader/u OK");
    EXPECT_EQ(lines[2], "Application.Terminate");
    EXPECT_EQ(lines[3], "Write Status = 3 ");
    EXPECT_EQ(lines[4].rfind("KVTShClose ", 0), 0u) << lines[4];
    EXPECT_EQ(lines[5], "Write Status = 4 ");
    EXPECT_EQ(FInstall.Status(), "4");

    const fs::path loaderDir = FInstall.Root("loader");
    // The loader is a separate process that may still be running, so this waits up to 500 x 10 ms
    // = 5 s.
    for (int i = 0; i < 500 && !fs::exists(loaderDir / "record"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(ReadAll(loaderDir / "record"), "1|/u|" + loaderDir.string() + "\n");
    EXPECT_EQ(platform::CurrentDir(), loaderDir.string());
}

TEST_F(ExitTest, WithoutALoaderLogsErrorUnloadAndEndsAllTheSame) {
    RunUntilExit();
    const Lines lines = ExitLines();
    // Still six lines: only the second differs from the run with a loader.
    ASSERT_EQ(lines.size(), 6u) << testing::PrintToString(FInstall.Log());
    EXPECT_EQ(lines[1], "Error unload");
    EXPECT_EQ(lines[2], "Application.Terminate");
    EXPECT_EQ(lines[3], "Write Status = 3 ");
    EXPECT_EQ(lines[5], "Write Status = 4 ");
    EXPECT_EQ(FInstall.Status(), "4");
}

}  // namespace
