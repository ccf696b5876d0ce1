/*
 * Holds the paths the units share, all empty until they are assigned.
 */
#include "Global/Paths.h"

namespace Global {

std::string ExeDir;
std::string ExeName;
std::string IniName;
std::string LogName;
std::string StatusName;
std::string SettingsName;
std::string TuningName;
std::string BaseName;
std::string RouterName;

}  // namespace Global
