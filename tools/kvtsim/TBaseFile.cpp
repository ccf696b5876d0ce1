#include "TBaseFile.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "Global/TIniFile.h"

namespace kvtsim {

std::optional<TBaseFile> TBaseFile::Read(const std::string& fileName) {
    // The INI layer reads a missing or unreadable file as empty; the simulator wants to say so.
    std::error_code error;
    if (!std::filesystem::is_regular_file(fileName, error) ||
        !std::ifstream(fileName, std::ios::binary).is_open()) {
        return std::nullopt;
    }
    const Global::TIniFile ini(fileName);
    // The panel keeps each count as an unsigned byte: the low 8 bits of the integer read.
    const auto count = [&](const char* key) { return ini.ReadInteger("Hardware", key, 0) & 0xFF; };
    TBaseFile base;
    base.InputModules = count("ZEB-1");
    base.OutputModules = count("ZAR-1");
    base.AnalogModules = count("ZAL-1");
    return base;
}

}  // namespace kvtsim
