#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// True when a file that is not a directory exists under exactly this name.
bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);

// Creates the directory and any missing parent. Returns false when it could not.
bool ForceDirectories(const std::string& path);

// The largest file the program reads: configuration files are small, and a bound keeps a path
// that names something else (a device, a huge file) from exhausting memory.
inline constexpr std::size_t MaxReadFileSize = std::size_t{64} << 20;

// A whole file as read by ReadWholeFile.
struct TFileContent {
    enum class TState { Read, Missing, Refused };
    TState State = TState::Missing;
    std::string Text;     // the file's bytes when Read
    std::string Reason;   // why it was refused, e.g. "Permission denied" or "not a regular file"
    struct stat Info {};  // the file that was read (all zero unless Read)
};

// Reads a whole regular file, never blocking on what the path names: it is opened non-blocking,
// and a FIFO, device, socket or directory is refused, as is a file larger than limit. A name that
// does not exist (ENOENT, ENOTDIR, an empty path) is Missing; every other failure is Refused with
// the system's text for it. The one place where the program reads a file whole.
TFileContent ReadWholeFile(const std::string& path, std::size_t limit = MaxReadFileSize);

// Writes all of data to the descriptor, retrying short writes and interruptions. False (with
// errno set) on failure.
bool WriteAll(int fd, std::string_view data);

// Replaces the file's whole content so that a reader sees either the whole old or the whole new
// file: the content goes to a new temporary file beside it (a unique name, created exclusively,
// so nothing already lying there is followed or truncated), is flushed to disk and renamed over
// path. An existing file keeps its mode and owner; a new one gets newFileMode less the umask.
// False when it could not be done: the temporary file is removed and the old file stays.
//
// Where the directory does not let a file be created or renamed in it but the existing file is a
// writable regular file, the file is instead rewritten in place (same inode, whole new content,
// flushed): the only way such a file can be written at all. An interrupted rewrite in place may
// then leave the file partly written.
bool ReplaceFileContent(const std::string& path, std::string_view content,
                        mode_t newFileMode = 0666);

// Whether a new file can be made beside path, which a replacement needs.
bool CanCreateBeside(const std::string& path);

// The program file's full path (from /proc/self/exe). Raises EInOutError when unavailable.
std::string ProgramPath();

}  // namespace platform
