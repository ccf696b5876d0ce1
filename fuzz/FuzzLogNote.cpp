// The INI fuzzers run the INI layer without the event log (which needs the Qt-based stop
// signals): a refused file's log note is not what they check, so it is dropped here.
#include "Global/Log.h"

namespace Global {

void NoteFileRead(const std::string&, const platform::TFileContent&) {}

}  // namespace Global
