/*
 * Checks how calibration values are read from and written to the settings file, and how that file
 * is backed up. Entries made by CoefficientEntry and OffsetEntry go through TIniFile::WriteStrings
 * as one batch, and BackupSettings copies the file to the name with ".bak" added. Most failure
 * cases compare whole file contents, since a refused write must leave the old bytes in place.
 * Every test gets a fresh fixture and so starts without a settings file.
 */
#include "iod_u/CalibrationSettings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "platform/Errors.h"
#include "platform/numbers/CoefficientText.h"
#include "tests/support/TTempDir.h"
#include "tests/support/WholeFile.h"

namespace {

namespace fs = std::filesystem;

class CalibrationSettingsTest : public ::testing::Test {
  protected:
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // next line of a test runs.
    void Write(const std::string& text) { std::ofstream(FName, std::ios::binary) << text; }

    // Must stay the first member: FDir and FName are initialized from it, in order of declaration.
    TTempDir FTemp;
    const fs::path FDir{FTemp.Path()};
    const std::string FName{FTemp / "settings.ini"};
};

TEST_F(CalibrationSettingsTest, ReadsCoefficientsAsTheFileHoldsThemNow) {
    Global::TIniFile settings(FName);
    // No file exists yet, so the coefficient falls back to 1. The same settings object must then
    // see the file written below, which rules out reading it once at construction.
    EXPECT_EQ(platform::FormatCoefficient(iod_u::ReadCoefficient(settings, 3)).Str(), "1");
    Write("[AnalogInput_Coefficients]\r\nCoefficient3=0,5\r\nCoefficient9=1.1\r\n");
    EXPECT_EQ(platform::FormatCoefficient(iod_u::ReadCoefficient(settings, 3)).Str(), "0.5");
    EXPECT_EQ(platform::FormatCoefficient(iod_u::ReadCoefficient(settings, 9)).Str(),
              "1.10000000000036");
    EXPECT_EQ(platform::FormatCoefficient(iod_u::ReadCoefficient(settings, 4)).Str(), "1");
}

TEST_F(CalibrationSettingsTest, WrittenCoefficientReadsBackToTheSameValue) {
    Global::TIniFile settings(FName);
    const platform::TReal48 coefficient = platform::ParseCoefficient("1.1").Value;
    settings.WriteStrings({iod_u::CoefficientEntry(9, coefficient), iod_u::OffsetEntry(9, -1234)});
    EXPECT_EQ(settings.ReadString("AnalogInput_Coefficients", "Coefficient9", ""),
              "1.10000000000036");
    EXPECT_EQ(settings.ReadInteger("AnalogInput_Offsets", "Offset9", 0), -1234);
    // Exact equality is meant: 1.1 has no exact binary form, and the 15 digits written must parse
    // back to the same six-byte real.
    EXPECT_EQ(iod_u::ReadCoefficient(settings, 9), coefficient);
}

TEST_F(CalibrationSettingsTest, ReadOnlySettingsFileRefusesTheWriteAndStaysWhole) {
    const std::string original = "[AnalogInput_Coefficients]\r\nCoefficient0=2\r\n";
    Write(original);
    fs::permissions(FName, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    Global::TIniFile settings(FName);
    try {
        settings.WriteStrings({iod_u::CoefficientEntry(0, platform::ParseCoefficient("3").Value),
                               iod_u::OffsetEntry(0, 5)});
        FAIL() << "no error raised";
    } catch (const platform::EIniFileError& error) {
        EXPECT_EQ(std::string(error.what()), "Unable to write to " + FName);
    }
    EXPECT_EQ(ReadAll(FName), original);
    // With write permission back, the same object must be able to write, so an earlier failure may
    // not leave it unusable.
    fs::permissions(FName, fs::perms::owner_write, fs::perm_options::add);
    settings.WriteStrings({iod_u::CoefficientEntry(0, platform::ParseCoefficient("3").Value)});
    EXPECT_EQ(settings.ReadString("AnalogInput_Coefficients", "Coefficient0", ""), "3");
}

TEST_F(CalibrationSettingsTest, ABatchIsWrittenWholeOrNotAtAll) {
    const std::string original = "[AnalogInput_Offsets]\r\nOffset0=5\r\n";
    Write(original);
    Global::TIniFile settings(FName);
    // The bad entry, with "=" in its key, stands between two good ones. Writing entry by entry
    // would already have changed Offset0 to 6 before the error.
    EXPECT_THROW(settings.WriteStrings({iod_u::OffsetEntry(0, 6),
                                        {"AnalogInput_Offsets", "Bad=Key", "1"},
                                        iod_u::OffsetEntry(2, 8)}),
                 platform::EIniFileError);
    EXPECT_EQ(ReadAll(FName), original);
    settings.WriteStrings({iod_u::OffsetEntry(0, 6), iod_u::OffsetEntry(2, 8)});
    EXPECT_EQ(ReadAll(FName), "[AnalogInput_Offsets]\r\nOffset0=6\r\nOffset2=8\r\n");
}

TEST_F(CalibrationSettingsTest, BackupKeepsTheFileAsItWas) {
    const std::string original = "[AnalogInput_Coefficients]\r\nCoefficient0=2\r\n; note\r\n";
    Write(original);
    // An existing backup has to be replaced, not kept or appended to.
    std::ofstream(iod_u::BackupName(FName)) << "older backup";
    iod_u::BackupSettings(FName);
    EXPECT_EQ(ReadAll(FName + ".bak"), original);
    EXPECT_EQ(ReadAll(FName), original);
    // No temporary file is left beside them.
    EXPECT_EQ(std::distance(fs::directory_iterator(FDir), fs::directory_iterator()), 2);
}

// Whatever lies at a name a temporary file could have, a link or a stale file, is neither
// followed nor truncated, and the backup ends up a file of its own.
TEST_F(CalibrationSettingsTest, BackupLeavesWhatLiesAtTemporaryNamesAlone) {
    const std::string original = "[AnalogInput_Offsets]\r\nOffset0=5\r\n";
    Write(original);
    const std::string victim = (FDir / "victim").string();
    std::ofstream(victim) << "not yours";
    // The test shares its process with the code under test, so this is a pid that code could put
    // into a temporary name.
    const std::string pid = std::to_string(::getpid());
    const std::string stale = FName + ".bak." + pid + ".tmp";
    fs::create_symlink(victim, stale);
    iod_u::BackupSettings(FName);
    EXPECT_EQ(ReadAll(victim), "not yours");
    EXPECT_TRUE(fs::is_symlink(stale));
    EXPECT_FALSE(fs::is_symlink(FName + ".bak"));
    EXPECT_EQ(ReadAll(FName + ".bak"), original);

    // Removes the link and not its target. The second round puts a regular file at the same name
    // and changes the settings, so the new backup can be told from the first.
    fs::remove(stale);
    std::ofstream(stale) << "left by a crash";
    Write(original + "; second\r\n");
    iod_u::BackupSettings(FName);
    EXPECT_EQ(ReadAll(stale), "left by a crash");
    EXPECT_EQ(ReadAll(FName + ".bak"), original + "; second\r\n");
}

TEST_F(CalibrationSettingsTest, NoSettingsFileMeansNoBackup) {
    // A missing settings file is no error: the call must return without throwing and without
    // leaving an empty backup.
    iod_u::BackupSettings(FName);
    EXPECT_FALSE(fs::exists(FName + ".bak"));
}

TEST_F(CalibrationSettingsTest, FailedBackupNamesTheBackupAndLeavesItsPlaceAlone) {
    Write("[AnalogInput_Offsets]\r\nOffset0=5\r\n");
    fs::create_directory(FName + ".bak");  // nothing can be renamed over a directory
    try {
        iod_u::BackupSettings(FName);
        FAIL() << "no error raised";
    } catch (const platform::EIniFileError& error) {
        // The message has to name the backup, not the settings file or a temporary name.
        EXPECT_EQ(std::string(error.what()), "Unable to write to " + FName + ".bak");
    }
    EXPECT_TRUE(fs::is_directory(FName + ".bak"));
    // The two entries are the settings file and the directory, so the failed attempt has removed
    // its temporary file.
    EXPECT_EQ(std::distance(fs::directory_iterator(FDir), fs::directory_iterator()), 2);
}

}  // namespace
