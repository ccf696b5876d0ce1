#include "Global/Switches.h"

namespace Global {

bool WriteSignalEnable = false;
bool ExitButtonEnable = false;

}  // namespace Global
