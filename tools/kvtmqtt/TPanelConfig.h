#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

#include "Global/Switches.h"
#include "TMqttLog.h"
#include "iod_u/BaseFile.h"
#include "iod_u/CalibrationSettings.h"

namespace kvtmqtt {

// What tells one state of a file from another without reading it.
struct TFileStamp {
    bool Exists = false;
    uint64_t Device = 0;
    uint64_t Inode = 0;
    int64_t Size = 0;
    int64_t Modified = 0;  // nanoseconds
    int64_t Changed = 0;
    bool operator==(const TFileStamp&) const = default;
    static TFileStamp Of(const std::string& path);
};

// The panel's configuration, read as the panel reads it: the program INI names the base, router,
// tuning and settings files, and each is read by the panel's own core code. Check() looks at the
// files' stamps and reads again what changed. A base file that is missing, cannot be read or
// holds no [Hardware] entries is logged and the last good one kept; the other files take the
// panel's defaults when missing, as the panel does.
class TPanelConfig {
  public:
    TPanelConfig(std::string iniFile, TMqttLog& log);

    struct TChanges {
        bool Rack = false;         // base, router or tuning file
        bool Calibration = false;  // settings file
    };
    TChanges Check();

    const std::optional<iod_u::TBaseFile>& Base() const { return FBase; }
    const std::string& LinkTitle() const { return FLinkTitle; }
    const Global::TWriteSwitches& Switches() const { return FSwitches; }
    const iod_u::TCalibration& Calibration() const { return FCalibration; }

  private:
    struct TWatched {
        std::string Path;
        TFileStamp Stamp;
        bool Read = false;  // read at least once (a first look always reads)
    };

    void ReadPaths();
    // Whether the file's stamp differs from the last look; takes the new stamp.
    static bool Changed(TWatched& file);
    void ReadBaseFile();
    void Line(const std::string& text) { FLog.Line("panel: " + text); }

    TMqttLog& FLog;
    TWatched FIni;
    TWatched FBaseFile;
    TWatched FRouter;
    TWatched FTuning;
    TWatched FSettings;
    std::optional<iod_u::TBaseFile> FBase;
    std::string FLinkTitle;
    Global::TWriteSwitches FSwitches;
    iod_u::TCalibration FCalibration;
};

}  // namespace kvtmqtt
