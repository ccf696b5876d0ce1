#pragma once

#include <string>
#include <string_view>

namespace platform {

// Longest path the program accepts (the Linux limit); longer paths are rejected by the callers.
inline constexpr std::size_t MaxPathLength = 4095;

// A full, normalised path: relative paths are taken against currentDir (the process's current
// directory when omitted); "." and ".." and doubled separators are resolved lexically, no
// symbolic link is followed. A trailing separator is kept.
std::string ExpandPath(std::string_view path);
std::string ExpandPath(std::string_view path, std::string_view currentDir);

// The directory part of a path including its trailing "/", and the part after it.
std::string ExtractFilePath(std::string_view path);
std::string ExtractFileName(std::string_view path);

// The program's name from its file name. Linux programs carry no extension, so the whole name.
std::string ProgramName(std::string_view fileName);
// The rule of Windows builds: the file name less its last four characters (".exe").
std::string WindowsProgramName(std::string_view fileName);

// The process's current directory; empty when it cannot be determined.
std::string CurrentDir();

}  // namespace platform
