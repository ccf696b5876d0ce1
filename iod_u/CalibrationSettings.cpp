#include "iod_u/CalibrationSettings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/Errors.h"
#include "platform/FileSystem.h"
#include "platform/numbers/CoefficientText.h"

namespace iod_u {

namespace {

// The whole file, or false when it cannot be read (a missing file sets errno to ENOENT).
bool ReadWhole(const std::string& fileName, std::string& text, mode_t& mode) {
    const int fd = open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat info {};
    if (fstat(fd, &info) == 0) {
        mode = info.st_mode & 07777;
    }
    char buffer[8192];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            close(fd);
            return got == 0;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
}

}  // namespace

std::string CoefficientKey(int channel) {
    return "Coefficient" + std::to_string(channel);
}

std::string OffsetKey(int channel) {
    return "Offset" + std::to_string(channel);
}

platform::TReal48 ReadCoefficient(const Global::TIniFile& settings, int channel) {
    return platform::ParseCoefficient(
               settings.ReadString(CoefficientSection, CoefficientKey(channel), "1"))
        .Value;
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
    std::string text;
    mode_t mode = 0644;
    if (!ReadWhole(settingsName, text, mode)) {
        if (errno == ENOENT) {
            return;
        }
        throw platform::EIniFileError(BackupName(settingsName));
    }
    if (!platform::ReplaceFileContent(BackupName(settingsName), text, mode | S_IRUSR | S_IWUSR)) {
        throw platform::EIniFileError(BackupName(settingsName));
    }
}

void SaveSettings(const std::string& settingsName,
                  const std::vector<Global::TIniFile::TEntry>& entries) {
    BackupSettings(settingsName);
    Global::TIniFile(settingsName).WriteStrings(entries);
}

}  // namespace iod_u
