#include "platform/FileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <vector>

#include "platform/Errors.h"
#include "platform/PathExpand.h"

namespace platform {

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
    while (dir.size() > 1 && dir.back() == '/') {
        dir.pop_back();
    }
    if (DirectoryExists(dir)) {
        return true;
    }
    const std::string parent = ExtractFilePath(dir);
    if (!parent.empty() && parent != dir + "/" && !ForceDirectories(parent)) {
        return false;
    }
    return mkdir(dir.c_str(), 0777) == 0 || (errno == EEXIST && DirectoryExists(dir));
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

// The directory is not flushed: after a power loss the rename may be missing, and the old file is
// then still whole.
bool ReplaceFileContent(const std::string& path, std::string_view content, mode_t newFileMode) {
    static std::atomic<unsigned> counter{0};
    struct stat old {};
    const bool replacing = stat(path.c_str(), &old) == 0;
    const std::string dir = ExtractFilePath(path);
    const std::string name = ExtractFileName(path).substr(0, 200);
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = dir + "." + name + "." + std::to_string(getpid()) + "." +
               std::to_string(counter.fetch_add(1)) + ".tmp";
        // Private until it has the old file's owner and mode.
        fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                  replacing ? S_IRUSR | S_IWUSR : newFileMode);
        if (fd < 0 && errno != EEXIST) {
            return false;
        }
    }
    if (fd < 0) {
        return false;
    }
    if (replacing) {
        // The owner first: a change of owner may clear set-id bits the mode is to keep.
        [[maybe_unused]] const int ignored = fchown(fd, old.st_uid, old.st_gid);
        fchmod(fd, old.st_mode & 07777);
    }
    const bool written = WriteAll(fd, content) && fsync(fd) == 0;
    if (close(fd) != 0 || !written || rename(temp.c_str(), path.c_str()) != 0) {
        unlink(temp.c_str());
        return false;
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
        if (static_cast<std::size_t>(length) < buffer.size()) {
            return std::string(buffer.data(), static_cast<std::size_t>(length));
        }
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace platform
