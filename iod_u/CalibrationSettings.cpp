/*
 * Reads the analog channels' coefficients and offsets from the settings file and writes entries
 * back. Reading goes on past a bad entry: it is logged and a value is still stored. Saving takes
 * the list of entries the caller built, copies the present file to its backup where the directory
 * allows it, and only then writes.
 */
#include "iod_u/CalibrationSettings.h"

#include <sys/stat.h>

#include "Global/Log.h"
#include "Global/ini/ReadReport.h"
#include "platform/Errors.h"
#include "platform/FileSystem.h"
#include "platform/numbers/CoefficientText.h"

namespace iod_u {

// Reading and writing both build their key here, so they cannot drift apart; channel 3 is
// Coefficient3, without padding.
std::string CoefficientKey(int channel) {
    return "Coefficient" + std::to_string(channel);
}

std::string OffsetKey(int channel) {
    return "Offset" + std::to_string(channel);
}

// Unlike ReadCalibrationFile, this drops the parse status, so a bad text is not logged.
platform::TReal48 ReadCoefficient(const Global::TIniFile& settings, int channel) {
    return platform::ParseCoefficient(
               settings.ReadString(CoefficientSection, CoefficientKey(channel), "1"))
        .Value;
}

TCalibration ReadCalibrationFile(const Global::TIniFile& settings, const Global::TLogLine& log) {
    TCalibration calibration;
    for (int i = 0; i < AnalogChannelCount; ++i) {
        const std::string key = CoefficientKey(i);
        const std::string text = settings.ReadString(CoefficientSection, key, "1");
        const platform::TCoefficientRead read = platform::ParseCoefficient(text);
        switch (read.Status) {
            case platform::TCoefficientStatus::Ok:
                break;
            case platform::TCoefficientStatus::NotANumber:
                log(key + " is not a number: <" + text + ">");
                break;
            case platform::TCoefficientStatus::OutOfRange:
                log(key + " is out of range: <" + text + ">");
                break;
        }
        // Stored for every status: after a bad text the channel takes whatever value the parser
        // hands back with it.
        calibration.Coefficients[i] = read.Value;
    }
    for (int i = 0; i < AnalogChannelCount; ++i) {
        const std::string key = OffsetKey(i);
        const std::string text = settings.ReadString(OffsetSection, key, "");
        const std::optional<int32_t> offset = Global::TIniFile::IntegerValue(text);
        // A missing or empty offset is plain 0 and not logged; other text that gives no integer is
        // logged and also becomes 0.
        if (!text.empty() && !offset) {
            log(key + " is not a number: <" + text + ">");
        }
        calibration.Offsets[i] = offset.value_or(0);
    }
    return calibration;
}

Global::TIniFile::TEntry CoefficientEntry(int channel, platform::TReal48 coefficient) {
    return {std::string(CoefficientSection), CoefficientKey(channel),
            platform::FormatCoefficient(coefficient).Str()};
}

Global::TIniFile::TEntry OffsetEntry(int channel, int32_t offset) {
    return {std::string(OffsetSection), OffsetKey(channel), std::to_string(offset)};
}

std::string BackupName(const std::string& settingsName) {
    return settingsName + ".bak";
}

void BackupSettings(const std::string& settingsName) {
    const platform::TFileContent content = platform::ReadWholeFile(settingsName);
    Global::NoteFileRead(settingsName, content);
    switch (content.State) {
        case platform::TFileContent::TState::Missing:
            // With no settings file yet there is nothing to keep, and the save goes on.
            return;
        case platform::TFileContent::TState::Refused:
            throw platform::EIniFileError(BackupName(settingsName));
        case platform::TFileContent::TState::Read:
            break;
    }
    // The backup takes the file's permission bits, with read and write added for its owner: 0444
    // becomes 0644.
    const mode_t mode = content.Info.st_mode & 07777;
    if (!platform::ReplaceFileContent(BackupName(settingsName), content.Text,
                                      mode | S_IRUSR | S_IWUSR)) {
        throw platform::EIniFileError(BackupName(settingsName));
    }
}

void SaveSettings(const std::string& settingsName,
                  const std::vector<Global::TIniFile::TEntry>& entries) {
    // A directory that only lets the file itself be written gets the file rewritten in place,
    // and has no room for a backup.
    if (platform::CanCreateBeside(settingsName)) {
        // A failed backup throws here, before the write below, so the settings file stays as it
        // was.
        BackupSettings(settingsName);
    } else if (platform::FileExists(settingsName)) {
        Global::WriteLog("Backup " + BackupName(settingsName) +
                         " skipped: its directory cannot be written");
    }
    Global::TIniFile(settingsName).WriteStrings(entries);
}

}  // namespace iod_u
