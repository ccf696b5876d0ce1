/*
 * Keeps the panel's settings in step with five watched files, one of which, the program INI, names
 * the other four. Check() compares each file's stamp with the last one taken and rereads only what
 * differs, then reports which group of results to rebuild. The INI goes first, because a changed
 * name resets that file's watch and so forces its reread in the same pass. Failures are logged
 * once per change, not once per look, since the stamp is taken whether or not the read succeeds.
 */
#include "TPanelConfig.h"

#include <sys/stat.h>

#include "Global/ConfigPath.h"
#include "Global/ini/TIniDocument.h"
#include "Global/ini/TIniFile.h"
#include "iod_u/RackColumns.h"
#include "platform/FileSystem.h"

namespace kvtmqtt {

TFileStamp TFileStamp::Of(const std::string& path) {
    struct stat info {};
    // An empty path or a failed stat gives the default stamp, so a file that stays missing
    // compares equal and one that appears or vanishes does not.
    if (path.empty() || ::stat(path.c_str(), &info) != 0) {
        return {};
    }
    // Device and inode reveal a file replaced by rename; the change time reveals an edit whose
    // size and modification time were put back.
    return {true,
            static_cast<uint64_t>(info.st_dev),
            static_cast<uint64_t>(info.st_ino),
            static_cast<int64_t>(info.st_size),
            static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec,
            static_cast<int64_t>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec};
}

TPanelConfig::TPanelConfig(std::string iniFile, TMqttLog& log) : FLog(log) {
    FIni.Path = std::move(iniFile);
}

bool TPanelConfig::Changed(TWatched& file) {
    const TFileStamp stamp = TFileStamp::Of(file.Path);
    if (file.Read && stamp == file.Stamp) {
        return false;
    }
    // The stamp is taken before the caller reads, so a write during the read shows up as a new
    // stamp at the next look.
    file.Stamp = stamp;
    file.Read = true;
    return true;
}

void TPanelConfig::ReadPaths() {
    const platform::TFileContent content = platform::ReadWholeFile(FIni.Path);
    if (content.State != platform::TFileContent::TState::Read) {
        Line("cannot read the program INI " + FIni.Path + ": " +
             (content.State == platform::TFileContent::TState::Missing ? "missing"
                                                                       : content.Reason) +
             "; the files it named are still used");
        // The watched paths stay as they were, so their files go on being checked.
        return;
    }
    const Global::TIniFile ini(FIni.Path);
    const Global::TLogLine log = [this](std::string_view text) { Line(std::string(text)); };
    const auto path = [&](TWatched& file, std::string_view key) {
        std::string name = Global::ReadConfigPath(ini, key, log);
        if (name != file.Path) {
            // Clearing Read makes Changed() report the new file even if its stamp equals the old
            // one, as when both are missing.
            file = TWatched{};
            file.Path = std::move(name);
        }
    };
    path(FBaseFile, "BaseFilePath");
    path(FRouter, "RouterFilePath");
    path(FTuning, "TuningFilePath");
    path(FSettings, "SettingsFilePath");
}

void TPanelConfig::ReadBaseFile() {
    // Chosen before anything is read: FBase is assigned only after every check has passed.
    const std::string kept =
        FBase ? "; the last good rack description stays published" : "; no rack is published yet";
    if (FBaseFile.Path.empty()) {
        Line("the program INI names no base file (BaseFilePath)" + kept);
        return;
    }
    const platform::TFileContent content = platform::ReadWholeFile(FBaseFile.Path);
    switch (content.State) {
        case platform::TFileContent::TState::Missing:
            Line("base file " + FBaseFile.Path + " is missing" + kept);
            return;
        case platform::TFileContent::TState::Refused:
            Line("cannot read base file " + FBaseFile.Path + ": " + content.Reason + kept);
            return;
        case platform::TFileContent::TState::Read:
            break;
    }
    // A base file always counts its modules; without them it is cut short or something else.
    if (Global::TIniDocument(content.Text).SectionKeys("Hardware").empty()) {
        Line("base file " + FBaseFile.Path + " is damaged: no [Hardware] entries" + kept);
        return;
    }
    FBase = iod_u::ReadBase(Global::TIniFile(FBaseFile.Path));
    if (FBase->Plan.Cut) {
        Line(iod_u::CutRackMessage(FBase->Inputs, FBase->Outputs, FBase->Analogs, FBase->Plan));
    }
    Line("rack read from " + FBaseFile.Path);
}

TPanelConfig::TChanges TPanelConfig::Check() {
    TChanges changes;
    if (Changed(FIni)) {
        ReadPaths();
    }
    if (Changed(FBaseFile)) {
        ReadBaseFile();
        // Set even when the old base was kept; the flag means the file changed, not that the rack
        // did.
        changes.Rack = true;
    }
    if (Changed(FRouter)) {
        // The panel's default when the file or key is missing: no medium, so no title.
        FLinkTitle = std::string(iod_u::LinkTitle(
            Global::TIniFile(FRouter.Path).ReadString("General", "Medium", "Incorrect Medium")));
        changes.Rack = true;
    }
    if (Changed(FTuning)) {
        FSwitches = Global::ReadWriteSwitches(FTuning.Path);
        Line(std::string("writes ") + (FSwitches.WritesAllowed() ? "allowed" : "switched off") +
             " by the tuning file " + (FTuning.Path.empty() ? "(none named)" : FTuning.Path));
        changes.Rack = true;
    }
    if (Changed(FSettings)) {
        FCalibration =
            iod_u::ReadCalibrationFile(Global::TIniFile(FSettings.Path),
                                       [this](std::string_view text) { Line(std::string(text)); });
        changes.Calibration = true;
    }
    return changes;
}

}  // namespace kvtmqtt
