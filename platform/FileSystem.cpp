/*
 * Answers questions about paths, creates directories, reads a file whole and replaces a file's
 * content. Failures come back as a result value, except in ProgramPath, which throws. Reading
 * checks the opened descriptor rather than the path, so the checks and the bytes concern the same
 * file. Replacing writes a temporary file in the target's directory, flushes it and renames it
 * over the target; when the directory's permissions forbid that, it falls back to overwriting a
 * regular file through its own name.
 */
#include "platform/FileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/Errors.h"
#include "platform/PathExpand.h"

namespace platform {

// stat follows symbolic links, so a link counts as what it points to, and a dangling link does not
// exist.
bool FileExists(const std::string& path) {
    struct stat info {};
    return !path.empty() && stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool DirectoryExists(const std::string& path) {
    struct stat info {};
    return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool ForceDirectories(const std::string& path) {
    if (path.empty()) {
        return false;
    }
    std::string dir = path;
    // With a trailing "/" left on, ExtractFilePath would return the directory itself instead of
    // its parent. The size test keeps the root "/" intact.
    while (dir.size() > 1 && dir.back() == '/') {
        dir.pop_back();
    }
    if (DirectoryExists(dir)) {
        return true;
    }
    const std::string parent = ExtractFilePath(dir);
    // Parents are made first, by recursion: "a/b/c" asks for "a/b/", which asks for "a/". The
    // parent of "a" is empty, which ends the descent.
    if (!parent.empty() && parent != dir + "/" && !ForceDirectories(parent)) {
        return false;
    }
    // Another process may create the directory between the check above and mkdir, so EEXIST counts
    // as success if a directory is there.
    return mkdir(dir.c_str(), 0777) == 0 || (errno == EEXIST && DirectoryExists(dir));
}

TFileContent ReadWholeFile(const std::string& path, std::size_t limit) {
    TFileContent content;
    // Clears the text too, so a read that fails halfway hands out no partial content.
    const auto refuse = [&content](std::string reason) {
        content.State = TFileContent::TState::Refused;
        content.Reason = std::move(reason);
        content.Text.clear();
        return content;
    };
    // Non-blocking: opening a FIFO for reading would otherwise wait for a writer for ever.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            // State still has its initial value, Missing.
            return content;
        }
        return refuse(std::strerror(errno));
    }
    struct FdCloser {
        int Fd;
        ~FdCloser() { close(Fd); }
    } closer{fd};
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        return refuse(std::strerror(errno));
    }
    if (S_ISDIR(info.st_mode)) {
        return refuse(std::strerror(EISDIR));
    }
    if (!S_ISREG(info.st_mode)) {
        return refuse("not a regular file");
    }
    const std::string tooLarge = "larger than " + std::to_string(limit) + " bytes";
    // A file of exactly limit bytes is accepted; a larger one is turned away before any memory is
    // reserved for it.
    if (static_cast<uint64_t>(info.st_size) > limit) {
        return refuse(tooLarge);
    }
    content.Text.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[8192];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return refuse(std::strerror(errno));
        }
        if (got == 0) {
            break;
        }
        // The file may grow while it is read.
        if (content.Text.size() + static_cast<std::size_t>(got) > limit) {
            return refuse(tooLarge);
        }
        content.Text.append(buffer, static_cast<std::size_t>(got));
    }
    content.State = TFileContent::TState::Read;
    // Taken from the open descriptor, so it describes the file that was read even if the path has
    // since been given to another.
    content.Info = info;
    return content;
}

bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t written = write(fd, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

namespace {

// A refusal by the directory's permissions, not by the file system or the file.
bool DirectoryRefused(int error) {
    return error == EACCES || error == EPERM;
}

// Rewrites an existing writable regular file in place: new content from the start, cut to its
// length, flushed.
bool RewriteInPlace(const std::string& path, std::string_view content) {
    // Opened without O_TRUNC, so the old bytes are not thrown away before new ones are written;
    // ftruncate cuts the tail afterwards. Writing 10 bytes over a file of 25 leaves 10. O_NOFOLLOW
    // makes the open fail if the last part of the path is a symbolic link.
    const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
    if (fd < 0) {
        return false;
    }
    struct stat info {};
    bool written = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    written = written && WriteAll(fd, content) &&
              ftruncate(fd, static_cast<off_t>(content.size())) == 0 && fsync(fd) == 0;
    // A successful close may still change errno, so the earlier value is kept and put back.
    const int error = errno;
    if (close(fd) != 0) {
        return false;
    }
    errno = error;
    return written;
}

}  // namespace

bool CanCreateBeside(const std::string& path) {
    const std::string dir = ExtractFilePath(path);
    // A path without a directory part lies in the current directory. Creating an entry needs both
    // write and search permission.
    return access(dir.empty() ? "." : dir.c_str(), W_OK | X_OK) == 0;
}

// The directory is not flushed: after a power loss the rename may be missing, and the old file is
// then still whole.
bool ReplaceFileContent(const std::string& path, std::string_view content, mode_t newFileMode) {
    static std::atomic<unsigned> counter{0};
    struct stat old {};
    const bool replacing = stat(path.c_str(), &old) == 0;
    const bool inPlaceAllowed = replacing && S_ISREG(old.st_mode);
    const std::string dir = ExtractFilePath(path);
    // Cut to 200 bytes so that the dots, process id, counter and ".tmp" still fit in the usual
    // limit of 255 bytes for a name.
    const std::string name = ExtractFileName(path).substr(0, 200);
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        // For "conf/a.ini" this gives "conf/.a.ini.", the process id, "." and the counter, then
        // ".tmp". Being in the same directory keeps the rename within one file system. The id
        // separates processes and the counter separates calls; a name already taken leads to the
        // next number.
        temp = dir + "." + name + "." + std::to_string(getpid()) + "." +
               std::to_string(counter.fetch_add(1)) + ".tmp";
        // Private until it has the old file's owner and mode.
        fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                  replacing ? S_IRUSR | S_IWUSR : newFileMode);
        if (fd < 0 && errno != EEXIST) {
            // Only a permission error leads to the rewrite in place. With a full disk, for
            // instance, the old file is left untouched.
            return inPlaceAllowed && DirectoryRefused(errno) && RewriteInPlace(path, content);
        }
    }
    if (fd < 0) {
        return false;
    }
    if (replacing) {
        // The owner first: a change of owner may clear set-id bits the mode is to keep.
        [[maybe_unused]] const int ignored = fchown(fd, old.st_uid, old.st_gid);
        // The mask drops the file type and keeps the permission, set-id and sticky bits. Unlike
        // the mode given to open, this one is not reduced by the umask.
        fchmod(fd, old.st_mode & 07777);
    }
    // Flushed before the rename, so that the name does not come to stand for data that has not
    // reached the disk.
    const bool written = WriteAll(fd, content) && fsync(fd) == 0;
    if (close(fd) != 0 || !written) {
        unlink(temp.c_str());
        return false;
    }
    if (rename(temp.c_str(), path.c_str()) != 0) {
        // A sticky directory refuses to replace another user's file that may still be written.
        const int error = errno;
        // unlink may overwrite errno, which the decision below depends on.
        unlink(temp.c_str());
        return inPlaceAllowed && DirectoryRefused(error) && RewriteInPlace(path, content);
    }
    return true;
}

std::string ProgramPath() {
    std::vector<char> buffer(4096);
    for (;;) {
        const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) {
            throw EInOutError(errno, "/proc/self/exe");
        }
        // readlink adds no terminator and cuts a long path silently, so a result that fills the
        // buffer may be incomplete: 4096 bytes in the first buffer means another try with 8192.
        if (static_cast<std::size_t>(length) < buffer.size()) {
            return std::string(buffer.data(), static_cast<std::size_t>(length));
        }
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace platform
