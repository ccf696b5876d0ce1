#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Global/ConfigPath.h"
#include "Global/ini/TIniFile.h"
#include "iod_u/CalibrationTables.h"
#include "platform/numbers/TReal48.h"

namespace iod_u {

// Where the calibration lives in the settings file.
inline constexpr std::string_view CoefficientSection = "AnalogInput_Coefficients";
inline constexpr std::string_view OffsetSection = "AnalogInput_Offsets";

std::string CoefficientKey(int channel);  // "Coefficient" + channel
std::string OffsetKey(int channel);       // "Offset" + channel

// The channel's coefficient as the file holds it now: default "1", "," read as ".".
platform::TReal48 ReadCoefficient(const Global::TIniFile& settings, int channel);

// The calibration of every channel as the panel takes it from the settings file. A coefficient
// that is not a number, or lies beyond what a 6-byte real holds, is logged and taken as 1, the
// neutral gain; an offset that is not a number is logged and taken as 0.
struct TCalibration {
    platform::TReal48 Coefficients[AnalogChannelCount];
    int32_t Offsets[AnalogChannelCount] = {};
};
TCalibration ReadCalibrationFile(const Global::TIniFile& settings, const Global::TLogLine& log);

// The entries a save writes: the coefficient's text with "." as decimal point, whatever the
// user's separator, and the offset as a decimal integer.
Global::TIniFile::TEntry CoefficientEntry(int channel, platform::TReal48 coefficient);
Global::TIniFile::TEntry OffsetEntry(int channel, int32_t offset);

// The backup kept beside the settings file: its name + ".bak".
std::string BackupName(const std::string& settingsName);

// Copies the settings file as it is now to its backup, replacing the backup atomically, so one
// bad save can be undone. Nothing is done when the settings file does not exist. Raises
// platform::EIniFileError ("Unable to write to " + backup name) when the copy fails; the old
// backup then stays whole.
void BackupSettings(const std::string& settingsName);

// The editor's save: the settings file as it is now becomes its backup, then the entries replace
// the file in one go. Raises platform::EIniFileError naming the backup or the settings file
// when either cannot be written; the settings file then holds the old calibration, whole.
// In a directory where no file can be made, a writable settings file is rewritten in place and
// the backup is skipped with one log line.
void SaveSettings(const std::string& settingsName,
                  const std::vector<Global::TIniFile::TEntry>& entries);

}  // namespace iod_u
