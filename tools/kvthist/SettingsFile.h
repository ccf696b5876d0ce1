#pragma once

#include <string>
#include <vector>

#include "THistSettings.h"

namespace kvthist {

struct TSettingsResult {
    THistSettings FSettings;
    std::vector<std::string> FFaults;  // "FILE:LINE: reason", in file order
};

// Reads the settings text; every unknown name, bad number and repeated key is a fault with its
// line. `fileName` only names the file in the faults.
TSettingsResult ParseSettings(const std::string& text, const std::string& fileName);

// Reads the file; a missing file gives the defaults, one that cannot be read a fault.
TSettingsResult ReadSettingsFile(const std::string& fileName, bool mustExist);

}  // namespace kvthist
