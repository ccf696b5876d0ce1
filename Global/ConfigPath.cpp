/*
 * Turns one [General] value of an INI file into a full path, or into an empty string when it
 * cannot be used. The raw value is handed out first, then a drive letter is refused, and only then
 * are slashes converted and the result expanded and measured.
 */
#include "Global/ConfigPath.h"

#include "platform/FileSystem.h"
#include "platform/PathExpand.h"

namespace Global {

namespace {

// Configuration carried over from the other platform separates directories with backslashes.
std::string WithSlashes(std::string path) {
    for (char& c : path) {
        if (c == '\\') {
            c = '/';
        }
    }
    return path;
}

// Only the first two bytes count: "C:/data" and "c:data" match, "/C:" does not.
bool HasDriveLetter(std::string_view path) {
    return path.size() >= 2 && path[1] == ':' &&
           ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

}  // namespace

std::string ReadConfigPath(const TIniFile& ini, std::string_view key, const TLogLine& log,
                           std::string* asRead) {
    const std::string value = ini.ReadString("General", key, "");
    if (asRead != nullptr) {
        *asRead = value;
    }
    if (value.empty()) {
        return {};
    }
    if (HasDriveLetter(value)) {
        log(std::string(key) + " rejected: the drive of <" + value + "> cannot be mapped");
        return {};
    }
    std::string path = platform::ExpandPath(WithSlashes(value));
    // Measured after expansion, because a short relative value can grow past the limit.
    if (path.size() > platform::MaxPathLength) {
        log(std::string(key) + " rejected: the path is longer than " +
            std::to_string(platform::MaxPathLength) + " bytes");
        return {};
    }
    return path;
}

}  // namespace Global
