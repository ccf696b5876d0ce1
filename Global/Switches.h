#pragma once

#include <string>

namespace Global {

// Set from the tuning file while the main form is created; false until then.
extern bool WriteSignalEnable;
extern bool ExitButtonEnable;

// The tuning file's two switches: [Simulator] Active (default 1; 1 switches registry writes
// off) and [omniKVTlink] ExitButtonEnabled (default 1). A missing file gives the defaults.
struct TWriteSwitches {
    bool WriteSignalEnable = false;
    bool ExitButtonEnable = true;
    bool WritesAllowed() const { return WriteSignalEnable && ExitButtonEnable; }
};
TWriteSwitches ReadWriteSwitches(const std::string& tuningFile);

}  // namespace Global
