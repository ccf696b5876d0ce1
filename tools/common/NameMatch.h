#pragma once

#include <string>
#include <vector>

namespace tools {

// Names chosen by shell globs (fnmatch, no flags): what a tool publishes, lists, watches, or
// may write (its --writable patterns).
bool MatchesGlob(const std::string& glob, const std::string& name);
bool MatchesAny(const std::vector<std::string>& globs, const std::string& name);

}  // namespace tools
