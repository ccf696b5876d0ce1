/*
 * Works on paths as text, without looking at the file system; only CurrentDir asks the system.
 * ExpandPath puts a relative path behind the current directory, splits the result at "/" and
 * rebuilds it from the parts that remain.
 */
#include "platform/PathExpand.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

namespace platform {

std::string ExpandPath(std::string_view path) {
    return ExpandPath(path, CurrentDir());
}

std::string ExpandPath(std::string_view path, std::string_view currentDir) {
    std::string joined;
    if (path.empty() || path.front() != '/') {
        joined.assign(currentDir);
        joined += '/';
    }
    joined += path;

    std::vector<std::string_view> parts;
    // The parts are views into joined, which must stay unchanged until the result is built.
    // "../x/" against "/a/b" becomes "/a/b/../x/", leaves the parts a and x, and yields "/a/x/".
    std::string_view rest = joined;
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
        if (part.empty() || part == ".") {
            continue;
        }
        if (part == "..") {
            // At the root ".." has nothing to remove and is dropped: "/../a" gives "/a".
            if (!parts.empty()) {
                parts.pop_back();
            }
            continue;
        }
        parts.push_back(part);
    }

    std::string result;
    for (const std::string_view part : parts) {
        result += '/';
        result += part;
    }
    // No parts left means the root itself, which still needs its "/".
    if (result.empty() || (!path.empty() && path.back() == '/')) {
        result += '/';
    }
    return result;
}

std::string ExtractFilePath(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string{} : std::string(path.substr(0, slash + 1));
}

std::string ExtractFileName(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string ProgramName(std::string_view fileName) {
    return std::string(fileName);
}

std::string WindowsProgramName(std::string_view fileName) {
    // The size is unsigned, so subtracting from a name shorter than four characters would wrap;
    // such a name gives an empty result.
    return std::string(fileName.substr(0, fileName.size() < 4 ? 0 : fileName.size() - 4));
}

std::string CurrentDir() {
    std::vector<char> buffer(256);
    for (;;) {
        if (getcwd(buffer.data(), buffer.size()) != nullptr) {
            return std::string(buffer.data());
        }
        // ERANGE means only that the buffer is too small; other errors end the search.
        if (errno != ERANGE) {
            return {};
        }
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace platform
