#pragma once

#include <string>
#include <vector>

namespace platform {

// Starts program (a path; no shell, no search of PATH) with the given arguments (after argv[0],
// which is the program path), in workingDirectory (the caller's when empty). Does not wait for it;
// the child is reaped when it ends. Returns whether it started.
bool StartProgram(const std::string& program, const std::vector<std::string>& arguments,
                  const std::string& workingDirectory = {});

}  // namespace platform
