// Runs the real program, copied into a temporary installation, and compares its log line by line
// and its status file with what a run must leave.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/TInstallation.h"
#include "tests/support/WholeFile.h"

namespace {

using TLines = std::vector<std::string>;

// ---- Expected lines of the units other than Global, in one place. A unit that joins the unit
// table adds its lines here.

// Start steps of the units after Global: the registry opens (a fresh registry file).
TLines UnitStartLines() {
    return {"KVTShOpen 0"};
}
// The main form's creation with empty configuration files (no tuning, no signals, no medium),
// ending with its status line.
TLines FormCreateLines(const std::string& status = "Write Status = 2 ") {
    // A fresh registry's link status reads 0: "Not connected".
    return {"WriteSignalEnable 0", "ExitButtonEnable 1",
            "ListCount0",          "Define incorrect mediumIncorrect Medium",
            "Not connected",       status};
}
// The main form's destruction, with its status line.
TLines FormDestroyLines(const std::string& status = "Write Status = 3 ") {
    return {status};
}
// Stop steps of the units after Global, in stop order.
TLines UnitStopLines() {
    return {"KVTShClose 0"};
}

// ---- Global's lines.

TLines Opening(const TInstallation& inst) {
    const std::string ini = inst.Path("omniKVTlink.INI");
    return {"--------------------------------------------", "start", "IniFile:  " + ini,
            "Create  " + ini + " OK"};
}

TLines Join(std::initializer_list<TLines> parts) {
    TLines all;
    for (const TLines& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

TLines WaitLines(const std::string& status, int rounds) {
    TLines lines;
    for (int round = 1; round <= rounds; ++round) {
        lines.push_back("- StatusName not found:    <" + status + ">     " + std::to_string(round) +
                        "  " + std::to_string(round % 10));
    }
    return lines;
}

const TLines CreationLines = {"- StatusName Assign", "- StatusName Rewrite",
                              "- StatusName Write StatusText", "- StatusName Close"};

// A program INI naming every file, all in the installation's directory.
std::string FullIni() {
    return "; omniKVTlink\r\n[General]\r\nStatusFilePath=status.ini\r\n"
           "SettingsFilePath=settings.ini\r\nTuningFilePath=tuning.ini\r\n"
           "BaseFilePath=base.ini\r\nRouterFilePath=router.ini\r\n";
}

TLines ConfigurationLines(const TInstallation& inst) {
    return {"SettingsName               <" + inst.Path("settings.ini") + ">",
            "TuningName                 <" + inst.Path("tuning.ini") + ">",
            "BaseName                   <" + inst.Path("base.ini") + ">",
            "RouterName                  <" + inst.Path("router.ini") + ">"};
}

void WriteConfigurationFiles(const TInstallation& inst) {
    for (const char* name : {"settings.ini", "tuning.ini", "base.ini", "router.ini"}) {
        WriteAll(inst.Path(name), "");
    }
}

TLines RunEndLines() {
    return Join({FormDestroyLines(), UnitStopLines(), {"Write Status = 4 "}});
}

TLines NotWritten(char digit) {
    return {std::string("Status ") + digit + " not written: StatusFilePath is empty"};
}

// Starts, waits until the main form is up (its last line is logged), ends the program with the
// signal and checks that it ends the orderly way.
void RunUntilSignal(TInstallation& inst, int signal = SIGTERM, const std::string& dir = {},
                    const std::string& formUp = FormCreateLines().back()) {
    inst.Start(dir);
    ASSERT_TRUE(inst.WaitForMessage(formUp)) << inst.StdErr();
    inst.Signal(signal);
    EXPECT_EQ(inst.Wait(), 0) << inst.StdErr();
    EXPECT_TRUE(inst.ErrorBoxes().empty());
}

TEST(EndToEnd, NormalRun) {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        TInstallation inst;
        inst.WriteProgramIni(FullIni());
        WriteConfigurationFiles(inst);
        WriteAll(inst.Path("status.ini"), "");
        RunUntilSignal(inst, signal);
        EXPECT_EQ(inst.LogMessages(),
                  Join({Opening(inst),
                        {"Read  StatusName: <status.ini>",
                         "Expand  StatusName:      <" + inst.Path("status.ini") + ">",
                         "StatusFile:              <" + inst.Path("status.ini") + ">",
                         "Write Status = 1 "},
                        ConfigurationLines(inst),
                        UnitStartLines(),
                        FormCreateLines(),
                        RunEndLines()}))
            << "signal " << signal;
        EXPECT_EQ(ReadAll(inst.Path("status.ini")), "[General]\r\nStatus=4\r\n");
    }
}

TEST(EndToEnd, NobodyCreatesTheStatusFile) {
    TInstallation inst;
    inst.WriteProgramIni(FullIni());
    WriteConfigurationFiles(inst);
    RunUntilSignal(inst);
    const std::string status = inst.Path("status.ini");
    EXPECT_EQ(inst.LogMessages(),
              Join({Opening(inst),
                    {"Read  StatusName: <status.ini>", "Expand  StatusName:      <" + status + ">"},
                    WaitLines(status, 10),
                    CreationLines,
                    {"Write Status = 1 "},
                    ConfigurationLines(inst),
                    UnitStartLines(),
                    FormCreateLines(),
                    RunEndLines()}));
    EXPECT_EQ(ReadAll(status), " \r\n[General]\r\nStatus=4\r\n");
}

TEST(EndToEnd, StatusFileCreatedByASecondProcessDuringTheFourthRound) {
    // The test creates the file once the third round is logged. The program looks for the file
    // right after logging a round; a run in which this process was too slow (the fourth round's
    // look came first) or the program too slow (its look after the third round came after the
    // file) does not count and is repeated. Which round found the file shows in the log alone.
    for (int attempt = 1;; ++attempt) {
        TInstallation inst;
        inst.WriteProgramIni(FullIni());
        WriteConfigurationFiles(inst);
        const std::string status = inst.Path("status.ini");
        inst.Start();
        ASSERT_TRUE(inst.WaitForMessage(WaitLines(status, 3).back()));
        WriteAll(status, "[General]\r\nStatus=0\r\n");
        ASSERT_TRUE(inst.WaitForMessage(FormCreateLines().back()));
        inst.Signal(SIGTERM);
        ASSERT_EQ(inst.Wait(), 0);
        const TLines seen = inst.LogMessages();
        const auto rounds = std::count_if(seen.begin(), seen.end(), [](const std::string& line) {
            return line.starts_with("- StatusName not found:");
        });
        if (rounds != 4 && attempt < 5) {
            continue;
        }
        ASSERT_EQ(rounds, 4) << "this process never got to create the file in time";
        EXPECT_EQ(
            inst.LogMessages(),
            Join({Opening(inst),
                  {"Read  StatusName: <status.ini>", "Expand  StatusName:      <" + status + ">"},
                  WaitLines(status, 4),
                  {"Write Status = 1 "},
                  ConfigurationLines(inst),
                  UnitStartLines(),
                  FormCreateLines(),
                  RunEndLines()}));
        EXPECT_EQ(ReadAll(status), "[General]\r\nStatus=4\r\n");
        break;
    }
}

TEST(EndToEnd, EmptyStatusFilePathWritesNoStatus) {
    TInstallation inst;
    inst.WriteProgramIni("[General]\r\nStatusFilePath=\r\nBaseFilePath=base.ini\r\n");
    RunUntilSignal(inst, SIGTERM, {}, NotWritten('2').front());
    EXPECT_EQ(inst.LogMessages(),
              Join({Opening(inst),
                    {"Read  StatusName: <>", "StatusName is incorrect "},
                    NotWritten('1'),
                    {"SettingsName is incorrect ", "TuningName is incorrect ",
                     "BaseName not found         <" + inst.Path("base.ini") + ">",
                     "RouterName is incorrect ", "RouterName not found        <>"},
                    UnitStartLines(),
                    FormCreateLines(NotWritten('2').front()),
                    FormDestroyLines(NotWritten('3').front()),
                    UnitStopLines(),
                    NotWritten('4')}));
    TLines files;
    for (const auto& entry : std::filesystem::directory_iterator(inst.Dir())) {
        files.push_back(entry.path().filename().string());
    }
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (TLines{"data", "omniKVTlink", "omniKVTlink.INI"}));
}

TEST(EndToEnd, MissingProgramIni) {
    TInstallation inst;
    RunUntilSignal(inst, SIGTERM, {}, NotWritten('2').front());
    const std::string ini = inst.Path("omniKVTlink.INI");
    EXPECT_EQ(inst.LogMessages(),
              Join({{"--------------------------------------------", "start",
                     "File  " + ini + " not found", "Create  " + ini + " OK",
                     "Read  StatusName: <>", "StatusName is incorrect "},
                    NotWritten('1'),
                    {"SettingsName is incorrect ", "TuningName is incorrect ",
                     "BaseName is incorrect ", "BaseName not found         <>",
                     "RouterName is incorrect ", "RouterName not found        <>"},
                    UnitStartLines(),
                    FormCreateLines(NotWritten('2').front()),
                    FormDestroyLines(NotWritten('3').front()),
                    UnitStopLines(),
                    NotWritten('4')}));
}

TEST(EndToEnd, FromAnotherDirectoryTheDataDirectoryIsMadeBesideTheProgram) {
    TInstallation inst;
    const std::string work = inst.Root("work");
    std::filesystem::create_directories(work);
    inst.WriteProgramIni("[General]\r\nStatusFilePath=status.ini\r\n");
    WriteAll(work + "/status.ini", "");
    RunUntilSignal(inst, SIGTERM, work);
    EXPECT_TRUE(std::filesystem::is_directory(inst.Path("data")));
    EXPECT_FALSE(std::filesystem::exists(work + "/data"));
    const TLines log = inst.LogMessages();
    ASSERT_GE(log.size(), 7u);
    EXPECT_EQ(log[6], "StatusFile:              <" + work + "/status.ini>");
    EXPECT_EQ(ReadAll(work + "/status.ini"), "[General]\r\nStatus=4\r\n");
}

TEST(EndToEnd, ASecondStartEmptiesTheLog) {
    TInstallation inst;
    inst.WriteProgramIni(FullIni());
    WriteConfigurationFiles(inst);
    WriteAll(inst.Path("status.ini"), "");
    RunUntilSignal(inst);
    const TLines first = inst.LogMessages();
    const std::string marker = "a line of the first run";
    WriteAll(inst.LogFile(), ReadAll(inst.LogFile()) + "12:00:00.000 - " + marker + "\r\n");

    inst.Start();
    ASSERT_TRUE(inst.WaitForLog([&](const TLines& log) {
        return std::find(log.begin(), log.end(), marker) == log.end() &&
               std::find(log.begin(), log.end(), FormCreateLines().back()) != log.end();
    }));
    inst.Signal(SIGTERM);
    EXPECT_EQ(inst.Wait(), 0);
    EXPECT_EQ(inst.LogMessages(), first);
    // The first run's log, marker included, is kept for the one after it.
    const std::string kept = ReadAll(inst.LogFile() + ".1");
    EXPECT_NE(kept.find(marker), std::string::npos) << kept;
}

TEST(EndToEnd, ALogThatCannotBeCreatedEndsTheProgramWithOneErrorAndNoWindow) {
    TInstallation inst;
    inst.WriteProgramIni(FullIni());
    WriteAll(inst.Path("data"), "a file where the log directory should be");
    WriteAll(inst.Path("status.ini"), "untouched");
    inst.Start();
    EXPECT_EQ(inst.Wait(), 1);
    const TLines boxes = inst.ErrorBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "I/O error 20: Not a directory (" + inst.LogFile() + ")");
    EXPECT_NE(inst.StdErr().find("omniKVTlink: " + boxes[0] + "\n"), std::string::npos)
        << inst.StdErr();
    EXPECT_EQ(ReadAll(inst.Path("status.ini")), "untouched");
}

TEST(EndToEnd, AStopSignalDuringTheStatusWaitEndsStartUpWithoutAWindow) {
    TInstallation inst;
    inst.WriteProgramIni(FullIni());
    const std::string status = inst.Path("status.ini");
    inst.Start();
    ASSERT_TRUE(inst.WaitForMessage(WaitLines(status, 2).back()));
    inst.Signal(SIGTERM);
    EXPECT_EQ(inst.Wait(), 0);
    EXPECT_TRUE(inst.ErrorBoxes().empty());
    const TLines log = inst.LogMessages();
    // The round under way when the signal came may still be logged, no later one.
    ASSERT_GE(log.size(), 9u);
    const std::size_t rounds = log.size() - 7;
    ASSERT_LE(rounds, 3u);
    EXPECT_EQ(log,
              Join({Opening(inst),
                    {"Read  StatusName: <status.ini>", "Expand  StatusName:      <" + status + ">"},
                    WaitLines(status, static_cast<int>(rounds)),
                    {"Write Status = 4 "}}));
}

// After a stop signal no box waits for a click: the errors go to standard error and the log.
TEST(EndToEnd, FailingStatusWritesAreReportedAndTheEndGoesOn) {
    TInstallation inst;
    inst.WriteProgramIni(FullIni());
    WriteConfigurationFiles(inst);
    const std::string status = inst.Path("status.ini");
    WriteAll(status, "");
    inst.Start();
    ASSERT_TRUE(inst.WaitForMessage(FormCreateLines().back()));
    // A directory in the status file's place: every later status write fails.
    std::filesystem::remove(status);
    std::filesystem::create_directory(status);
    inst.Signal(SIGTERM);
    EXPECT_EQ(inst.Wait(), 1);
    const std::string error = "Unable to write to " + status;
    EXPECT_TRUE(inst.ErrorBoxes().empty());
    // FormDestroy's, then the stop step's.
    EXPECT_EQ(inst.StdErrLines(), (TLines{"omniKVTlink: " + error, "omniKVTlink: " + error}));
    const TLines log = inst.LogMessages();
    EXPECT_EQ(std::count(log.begin(), log.end(), error),
              1);  // the stop step's came after it closed
    for (const char* line : {"Write Status = 3 ", "Write Status = 4 "}) {
        EXPECT_EQ(std::count(log.begin(), log.end(), line), 0) << line;
    }
    // The other units' stop steps still ran.
    ASSERT_GE(log.size(), UnitStopLines().size());
    EXPECT_EQ(TLines(log.end() - static_cast<long>(UnitStopLines().size()), log.end()),
              UnitStopLines());
}

}  // namespace
