#include "NameMatch.h"

#include <fnmatch.h>

#include <algorithm>

namespace tools {

bool MatchesGlob(const std::string& glob, const std::string& name) {
    return ::fnmatch(glob.c_str(), name.c_str(), 0) == 0;
}

bool MatchesAny(const std::vector<std::string>& globs, const std::string& name) {
    return std::any_of(globs.begin(), globs.end(),
                       [&](const std::string& glob) { return MatchesGlob(glob, name); });
}

}  // namespace tools
