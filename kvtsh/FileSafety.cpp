#include "FileSafety.h"

#include <fcntl.h>
#include <pwd.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "KVTSh.h"

namespace kvtsh {

namespace {

std::string OwnerText(uid_t uid) {
    std::string text = "uid " + std::to_string(uid);
    struct passwd entry {};
    struct passwd* found = nullptr;
    char names[1024];
    if (::getpwuid_r(uid, &entry, names, sizeof names, &found) == 0 && found != nullptr) {
        text += std::string(" (") + found->pw_name + ")";
    }
    return text;
}

std::string ModeText(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

std::string DirectoryOf(const std::string& path) {
    std::string dir = std::filesystem::path(path).parent_path().string();
    return dir.empty() ? "." : dir;
}

}  // namespace

std::string ErrorText(int error) {
    const char* name = ::strerrorname_np(error);
    return std::string(name != nullptr ? name : "error " + std::to_string(error)) + " (" +
           ::strerror(error) + ")";
}

int32_t OpenRegistryFile(const std::string& path, int& fd, bool& readOnly, std::string& why) {
    fd = -1;
    readOnly = false;
    // In a directory every user may write, the name itself is not to be trusted: whoever made
    // the file (or a link under that name) decides what we open.
    const std::string dir = DirectoryOf(path);
    struct stat dirStat {};
    const bool openDir = ::stat(dir.c_str(), &dirStat) == 0 && S_ISDIR(dirStat.st_mode) &&
                         (dirStat.st_mode & S_IWOTH) != 0;
    if (openDir && (dirStat.st_mode & S_ISVTX) == 0) {
        why = path + ": refused: the directory " + dir + " (mode " + ModeText(dirStat.st_mode) +
              ") lets every user replace files in it";
        return KVTSH_E_UNSAFE;
    }
    const int follow = openDir ? O_NOFOLLOW : 0;
    fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | follow);
    if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
        const int writeError = errno;
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | follow);
        readOnly = true;
        why = path + ": read-only: " + ErrorText(writeError);
    }
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT) {
            return KVTSH_E_MISSING;
        }
        if (error == ELOOP && openDir) {
            why = path + ": refused: a symbolic link in the world-writable directory " + dir;
            return KVTSH_E_UNSAFE;
        }
        why = path + ": cannot open: " + ErrorText(error);
        return KVTSH_E_IO;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        why = path + ": cannot open: " + ErrorText(errno);
        ::close(fd);
        fd = -1;
        return KVTSH_E_IO;
    }
    const uid_t caller = ::geteuid();
    std::string problem;
    if ((st.st_mode & S_IWOTH) != 0) {
        problem = "users outside its group may write it";
    } else if (openDir && st.st_uid != caller && st.st_uid != 0) {
        problem = "another user owns it in the world-writable directory " + dir;
    }
    if (!problem.empty()) {
        why = path + ": refused: owner " + OwnerText(st.st_uid) + ", mode " + ModeText(st.st_mode) +
              ": " + problem;
        ::close(fd);
        fd = -1;
        return KVTSH_E_UNSAFE;
    }
    return 0;
}

}  // namespace kvtsh
