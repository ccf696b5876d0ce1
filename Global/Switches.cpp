/*
 * Derives two on/off switches from integers in the tuning file.
 */
#include "Global/Switches.h"

#include "Global/ini/TIniFile.h"

namespace Global {

bool WriteSignalEnable = false;
bool ExitButtonEnable = false;

TWriteSwitches ReadWriteSwitches(const std::string& tuningFile) {
    const TIniFile tuning(tuningFile);
    TWriteSwitches switches;
    // A missing or malformed Active counts as 1 and so gives false; 0 or 2 gives true.
    switches.WriteSignalEnable = tuning.ReadInteger("Simulator", "Active", 1) != 1;
    switches.ExitButtonEnable = tuning.ReadInteger("omniKVTlink", "ExitButtonEnabled", 1) == 1;
    return switches;
}

}  // namespace Global
