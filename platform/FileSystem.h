#pragma once

#include <string>
#include <string_view>

namespace platform {

// True when a file that is not a directory exists under exactly this name.
bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);

// Creates the directory and any missing parent. Returns false when it could not.
bool ForceDirectories(const std::string& path);

// Writes all of data to the descriptor, retrying short writes and interruptions. False (with
// errno set) on failure.
bool WriteAll(int fd, std::string_view data);

// The program file's full path (from /proc/self/exe). Raises EInOutError when unavailable.
std::string ProgramPath();

}  // namespace platform
