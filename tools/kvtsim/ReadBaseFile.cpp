#include "TBaseFile.h"

#include "Global/ini/ReadReport.h"
#include "Global/ini/TIniFile.h"
#include "platform/FileSystem.h"

namespace kvtsim {

std::optional<TBaseFile> TBaseFile::Read(const std::string& fileName) {
    // The INI layer reads a missing or refused file as empty; the simulator refuses it instead,
    // and the layer's report of a refusal says why.
    const platform::TFileContent content = platform::ReadWholeFile(fileName);
    Global::NoteFileRead(fileName, content);
    if (content.State != platform::TFileContent::TState::Read) {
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
