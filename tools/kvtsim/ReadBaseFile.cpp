#include "ReadBaseFile.h"

#include "Global/ini/ReadReport.h"
#include "Global/ini/TIniFile.h"
#include "platform/FileSystem.h"

namespace kvtsim {

std::optional<iod_u::TBaseFile> ReadBaseFile(const std::string& fileName) {
    // The INI layer reads a missing or refused file as empty; the simulator refuses it instead,
    // and the layer's report of a refusal says why.
    const platform::TFileContent content = platform::ReadWholeFile(fileName);
    Global::NoteFileRead(fileName, content);
    if (content.State != platform::TFileContent::TState::Read) {
        return std::nullopt;
    }
    return iod_u::ReadBase(Global::TIniFile(fileName));
}

}  // namespace kvtsim
