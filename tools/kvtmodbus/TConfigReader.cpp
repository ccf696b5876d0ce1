#include "TConfigReader.h"

#include <utility>

#include "TConfigParser.h"
#include "platform/FileSystem.h"

namespace kvtmodbus {

namespace {

// A map is a few hundred lines; anything far larger is not a configuration file.
constexpr std::size_t MaxFileBytes = 1 << 20;

}  // namespace

TConfigResult ParseConfig(std::string text, const std::string& fileName) {
    return TConfigParser(std::move(text), fileName).Run();
}

TConfigResult ReadConfigFile(const std::string& fileName) {
    platform::TFileContent content = platform::ReadWholeFile(fileName, MaxFileBytes);
    if (content.State != platform::TFileContent::TState::Read) {
        TConfigResult result;
        result.Errors.push_back(fileName + ": " +
                                (content.State == platform::TFileContent::TState::Missing
                                     ? std::string("no such file")
                                     : content.Reason));
        return result;
    }
    return ParseConfig(std::move(content.Text), fileName);
}

void CheckVariables(TConfigResult& result, const std::string& fileName,
                    const TVariableLookup& lookup) {
    for (const auto& station : result.Config.Stations) {
        for (const auto& entry : station.Entries) {
            // Channel ranges are checked at both ends; the registry keeps each kind consecutive.
            for (const int i : {0, entry.Count - 1}) {
                const std::string name = entry.VariableName(i);
                if (lookup(name) == 0) {
                    result.Errors.push_back(fileName + ":" + std::to_string(entry.Line) + ": " +
                                            name + ": the registry has no such variable");
                    break;
                }
            }
        }
    }
}

}  // namespace kvtmodbus
