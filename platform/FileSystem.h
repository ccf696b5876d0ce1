#pragma once

#include <sys/types.h>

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

// Replaces the file's whole content so that a reader sees either the whole old or the whole new
// file: the content goes to a new temporary file beside it (a unique name, created exclusively,
// so nothing already lying there is followed or truncated), is flushed to disk and renamed over
// path. An existing file keeps its mode and owner; a new one gets newFileMode less the umask.
// False when it could not be done: the temporary file is removed and the old file stays.
bool ReplaceFileContent(const std::string& path, std::string_view content,
                        mode_t newFileMode = 0666);

// The program file's full path (from /proc/self/exe). Raises EInOutError when unavailable.
std::string ProgramPath();

}  // namespace platform
