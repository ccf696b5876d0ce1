#include "Global/Status.h"

#include <string>

#include "Global/Log.h"
#include "Global/Paths.h"
#include "Global/ini/TIniFile.h"

namespace Global {

void WriteStatus(std::string_view digit) {
    if (StatusName.empty()) {
        // Never claim a write that did not happen.
        WriteLog("Status " + std::string(digit) + " not written: StatusFilePath is empty");
        return;
    }
    TIniFile status(StatusName);
    status.WriteString("General", "Status", digit);
    WriteLog("Write Status = " + std::string(digit) + " ");
}

}  // namespace Global
