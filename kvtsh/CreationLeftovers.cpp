#include "CreationLeftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace kvtsh {

namespace {

constexpr char Suffix[] = ".new-";
constexpr size_t RandomPart = 6;  // mkstemp's XXXXXX

bool IsCreationName(const std::string& name, const std::string& base) {
    const std::string prefix = base + Suffix;
    if (name.size() != prefix.size() + RandomPart || name.compare(0, prefix.size(), prefix) != 0) {
        return false;
    }
    for (size_t i = prefix.size(); i < name.size(); ++i) {
        const char c = name[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) {
            return false;
        }
    }
    return true;
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

int MakeCreationFile(std::string& temp) {
    const std::string pattern = temp + Suffix + "XXXXXX";
    // A cleaner may take the new name for a leftover in the moment before it is locked; then
    // it is gone, and another is made.
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::string name = pattern;
        const int fd = ::mkstemp(name.data());
        if (fd < 0) {
            return -1;
        }
        while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
        }
        struct stat mine {
        }, there{};
        if (::fstat(fd, &mine) == 0 && ::lstat(name.c_str(), &there) == 0 &&
            SameFile(mine, there)) {
            temp = name;
            return fd;
        }
        ::close(fd);
    }
    errno = EEXIST;
    return -1;
}

void RemoveCreationLeftovers(const std::string& path) {
    const std::filesystem::path file(path);
    std::string dirName = file.parent_path().string();
    if (dirName.empty()) {
        dirName = ".";
    }
    const std::string base = file.filename().string();
    DIR* dir = ::opendir(dirName.c_str());
    if (dir == nullptr) {
        return;
    }
    struct stat dirStat {};
    const bool everyone = ::fstat(::dirfd(dir), &dirStat) == 0 && (dirStat.st_mode & S_IWOTH) != 0;
    const uid_t caller = ::geteuid();
    while (const struct dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (!IsCreationName(name, base)) {
            continue;
        }
        const int fd = ::openat(::dirfd(dir), name.c_str(),
                                O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
        if (fd < 0) {
            continue;  // not ours to judge (another user's, unreadable) or gone already
        }
        struct stat st {
        }, there{};
        // Locked: a creator is writing it now. The name is checked again under our lock, so
        // only the file we judged goes.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (!everyone || st.st_uid == caller) &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::fstatat(::dirfd(dir), name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
            SameFile(st, there)) {
            ::unlinkat(::dirfd(dir), name.c_str(), 0);
        }
        ::close(fd);
    }
    ::closedir(dir);
}

}  // namespace kvtsh
