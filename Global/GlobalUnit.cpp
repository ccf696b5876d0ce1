#include "Global/GlobalUnit.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "Global/ConfigPath.h"
#include "Global/InstanceLock.h"
#include "Global/Log.h"
#include "Global/Paths.h"
#include "Global/Status.h"
#include "Global/ini/TIniFile.h"
#include "platform/Errors.h"
#include "platform/FileSystem.h"
#include "platform/PathExpand.h"
#include "platform/Sleep.h"
#include "platform/StopSignals.h"

namespace Global {

namespace {

constexpr std::chrono::milliseconds StatusWaitRound{50};

// Whether this process owns the installation: the start step got past the instance lock.
bool OwnsInstallation = false;

// The key's value expanded to a full path; rejections go to the event log.
std::string ReadPath(const TIniFile& ini, std::string_view key, std::string* asRead = nullptr) {
    return ReadConfigPath(ini, key, WriteLog, asRead);
}

void CheckedClose(int fd, const std::string& fileName) {
    if (close(fd) != 0) {
        throw platform::EInOutError(errno, fileName);
    }
}

// The file the supervising program would have created: one space, no line end.
void CreateStatusFile() {
    WriteLog("- StatusName Assign");
    // Non-blocking: a FIFO put there meanwhile fails the start instead of stopping it.
    const int fd = open(StatusName.c_str(),
                        O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) {
        throw platform::EInOutError(errno, StatusName);
    }
    WriteLog("- StatusName Rewrite");
    if (!platform::WriteAll(fd, " ")) {
        const int error = errno;
        close(fd);
        throw platform::EInOutError(error, StatusName);
    }
    WriteLog("- StatusName Write StatusText");
    CheckedClose(fd, StatusName);
    WriteLog("- StatusName Close");
}

// Waits until the status file exists, creating it every tenth round. Returns false when a stop
// signal ended the wait.
bool WaitForStatusFile() {
    int counter = 0;
    while (!platform::FileExists(StatusName)) {
        if (platform::StopRequested()) {
            return false;
        }
        ++counter;
        platform::Sleep(StatusWaitRound);
        WriteLog("- StatusName not found:    <" + StatusName + ">     " + std::to_string(counter) +
                 "  " + std::to_string(counter % 10));
        if (counter % 10 == 0) {
            CreateStatusFile();
        }
    }
    return true;
}

// Settings and tuning: an empty value is only "incorrect".
void LocateOptional(const TIniFile& ini, std::string_view key, std::string& path,
                    const std::string& name, std::string_view present, std::string_view missing) {
    path = ReadPath(ini, key);
    if (path.empty()) {
        WriteLog(name + " is incorrect ");
    } else if (platform::FileExists(path)) {
        WriteLog(std::string(present) + path + ">");
    } else {
        WriteLog(std::string(missing) + path + ">");
    }
}

// Base and router: an empty value is "incorrect" and then looked for all the same.
void LocateRequired(const TIniFile& ini, std::string_view key, std::string& path,
                    const std::string& name, std::string_view present, std::string_view missing) {
    path = ReadPath(ini, key);
    if (path.empty()) {
        WriteLog(name + " is incorrect ");
    }
    WriteLog(std::string(platform::FileExists(path) ? present : missing) + path + ">");
}

void ReleasePaths() {
    for (std::string* path : {&ExeDir, &ExeName, &IniName, &LogName, &StatusName, &SettingsName,
                              &TuningName, &BaseName, &RouterName}) {
        std::string().swap(*path);
    }
}

}  // namespace

void Start() {
    StartFrom(platform::ProgramPath());
}

void StartFrom(const std::string& programPath) {
    ExeDir = platform::ExtractFilePath(programPath);
    ExeName = platform::ProgramName(platform::ExtractFileName(programPath));
    IniName = platform::ExpandPath(ExeDir + ExeName + ".INI");
    LogName = platform::ExpandPath(ExeDir + "/" + "./data" + "/" + ExeName + ".LOG");
    // Before the log is emptied: a second panel must leave the first one's log and status alone.
    const std::string dataDir = platform::ExtractFilePath(LogName);
    platform::ForceDirectories(dataDir);
    LockInstance(dataDir + ExeName + ".lock");
    OwnsInstallation = true;
    CreateLog();
    ReportReadsToLog();

    if (platform::FileExists(IniName)) {
        WriteLog("IniFile:  " + IniName);
    } else {
        WriteLog("File  " + IniName + " not found");
    }
    const TIniFile ini(IniName);
    WriteLog("Create  " + IniName + " OK");

    std::string statusAsRead;
    StatusName = ReadPath(ini, "StatusFilePath", &statusAsRead);
    WriteLog("Read  StatusName: <" + statusAsRead + ">");
    if (StatusName.empty()) {
        WriteLog("StatusName is incorrect ");
    } else {
        WriteLog("Expand  StatusName:      <" + StatusName + ">");
        if (platform::FileExists(StatusName)) {
            WriteLog("StatusFile:              <" + StatusName + ">");
        } else if (!WaitForStatusFile()) {
            return;
        }
    }
    WriteStatus("1");

    LocateOptional(ini, "SettingsFilePath", SettingsName, "SettingsName",
                   "SettingsName               <", "SettingsName not found:    <");
    LocateOptional(ini, "TuningFilePath", TuningName, "TuningName", "TuningName                 <",
                   "TuningName not found       <");
    LocateRequired(ini, "BaseFilePath", BaseName, "BaseName", "BaseName                   <",
                   "BaseName not found         <");
    LocateRequired(ini, "RouterFilePath", RouterName, "RouterName", "RouterName                  <",
                   "RouterName not found        <");
}

void Stop() {
    struct TRelease {
        ~TRelease() {
            ReleasePaths();
            ReleaseInstanceLock();
            OwnsInstallation = false;
        }
    } release;
    if (OwnsInstallation) {
        WriteStatus("4");
    }
}

}  // namespace Global
