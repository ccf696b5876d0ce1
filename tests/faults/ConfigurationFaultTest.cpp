// Configuration files no editor would write: the program starts with the defaults and never
// crashes.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "FaultRun.h"
#include "tests/support/TInstallation.h"
#include "tests/support/TTempDir.h"
#include "tests/support/WholeFile.h"

namespace {

using faults::TLines;

std::string Garbage(std::size_t size) {
    return faults::Garbage(size, 99u);
}

std::string ManySections(int count) {
    std::string text;
    for (int n = 0; n < count; ++n) {
        text += "[Section" + std::to_string(n) + "]\r\nKey=" + std::to_string(n) + "\r\n";
    }
    return text + "[Hardware]\r\nZEB-1=1\r\n";
}

struct TContent {
    const char* Name;
    std::string Text;
};

const TContent Contents[] = {
    {"binary garbage", Garbage(64 * 1024)},
    {"NUL bytes", "[Hardware]\r\nZEB-1=1" + std::string(1000, '\0') + "\r\nZAL-1=1\r\n"},
    {"10 MB line", "[AnalogInput_Coefficients]\r\nCoefficient0=" + std::string(10 << 20, '7') +
                       "\r\n[Hardware]\r\nZAL-1=1\r\n"},
    {"100,000 sections", ManySections(100000)},
    {"missing ]", "[Hardware\r\nZEB-1=1\r\n[AnalogInput_Coefficients\r\nCoefficient0=2\r\n"},
};

// The settings, tuning, base and router files all hold the same spoiled content.
TEST(ConfigurationFault, SpoiledConfigurationFiles) {
    for (const TContent& content : Contents) {
        SCOPED_TRACE(content.Name);
        TInstallation inst;
        const std::string& text = content.Text;
        inst.WriteConfiguration(
            {.Status = "", .Settings = text, .Tuning = text, .Base = text, .Router = text});
        inst.Start();
        // Every key read goes through the whole file, so the 10 MB files take long under the
        // sanitizers; a wait that ends early because the program ended still fails at once.
        bool up = false;
        for (int minute = 0; minute < 5 && !up; ++minute) {
            up = inst.WaitForMessage(faults::FormUp);
        }
        ASSERT_TRUE(up) << inst.StdErr();
        inst.Signal(SIGTERM);
        EXPECT_EQ(inst.Wait(), 0) << inst.StdErr();
        EXPECT_TRUE(inst.ErrorBoxes().empty());
        EXPECT_EQ(ReadAll(inst.Path("settings.ini")), content.Text);
        EXPECT_EQ(ReadAll(inst.Path("status.ini")), faults::StatusText('4'));
    }
}

// A spoiled program INI gives no status file and empty configuration paths.
TEST(ConfigurationFault, SpoiledProgramIni) {
    for (const TContent& content : Contents) {
        SCOPED_TRACE(content.Name);
        TInstallation inst;
        inst.WriteProgramIni(content.Text);
        inst.Start();
        ASSERT_TRUE(inst.WaitForLog([](const TLines& log) {
            return faults::Contains(log, "Status 2 not written: StatusFilePath is empty");
        })) << inst.StdErr();
        inst.Signal(SIGTERM);
        EXPECT_EQ(inst.Wait(), 0) << inst.StdErr();
        EXPECT_TRUE(inst.ErrorBoxes().empty());
        EXPECT_TRUE(faults::Contains(inst.LogMessages(), "StatusName is incorrect "));
    }
}

// A calibration value that is not a number takes its default, and the log says so: a raw count
// must not pass for a calibrated value unnoticed.
TEST(ConfigurationFault, CalibrationValuesThatAreNotNumbersAreLogged) {
    TInstallation inst;
    const std::string base = "[Hardware]\r\nZAL-1=1\r\n";
    inst.WriteConfiguration({"", base, base, base, base});
    WriteAll(inst.Path("settings.ini"),
             "[AnalogInput_Coefficients]\r\nCoefficient2=abc\r\n"
             "[AnalogInput_Offsets]\r\nOffset3=1O\r\nOffset4=\r\nOffset5=0x10\r\nOffset6=-7\r\n");
    inst.Start();
    ASSERT_TRUE(inst.WaitForMessage(faults::FormUp)) << inst.StdErr();
    inst.Signal(SIGTERM);
    EXPECT_EQ(inst.Wait(), 0) << inst.StdErr();
    TLines notNumbers;
    for (const std::string& line : inst.LogMessages()) {
        if (line.find(" is not a number: ") != std::string::npos) {
            notNumbers.push_back(line);
        }
    }
    EXPECT_EQ(notNumbers,
              (TLines{"Coefficient2 is not a number: <abc>", "Offset3 is not a number: <1O>"}));
}

}  // namespace
