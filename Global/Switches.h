#pragma once

namespace Global {

// Set from the tuning file while the main form is created; false until then.
extern bool WriteSignalEnable;
extern bool ExitButtonEnable;

}  // namespace Global
