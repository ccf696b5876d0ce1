#pragma once

#include <string>

namespace Global {

// Set once by the start step, released by the stop step; read-only for every other unit.
extern std::string ExeDir;        // program directory, ending with "/"
extern std::string ExeName;       // program name
extern std::string IniName;       // program INI file beside the program
extern std::string LogName;       // event log in the data directory beside the program
extern std::string StatusName;    // status file, empty when not configured
extern std::string SettingsName;  // settings file, empty when not configured
extern std::string TuningName;    // tuning file, empty when not configured
extern std::string BaseName;      // base file
extern std::string RouterName;    // router file

}  // namespace Global
