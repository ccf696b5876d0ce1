/*
 * Opens a registry file only if its directory, owner, group and mode leave no one unexpected able
 * to replace or write it. OpenRegistryFile has the directories checked first, opens the file, then
 * judges the opened descriptor. The text helpers turn ids, modes and errno values into the
 * explanation handed back in why.
 */
#include "FileSafety.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "KVTSh.h"
#include "PathCheck.h"

namespace kvtsh {

std::string OwnerText(uid_t uid) {
    std::string text = "uid " + std::to_string(uid);
    struct passwd entry {};
    struct passwd* found = nullptr;
    char names[1024];
    // A failed lookup, including an entry too long for the buffer, leaves just the number in the
    // text.
    if (::getpwuid_r(uid, &entry, names, sizeof names, &found) == 0 && found != nullptr) {
        text += std::string(" (") + found->pw_name + ")";
    }
    return text;
}

std::string GroupText(gid_t gid) {
    std::string text = "gid " + std::to_string(gid);
    struct group entry {};
    struct group* found = nullptr;
    char names[4096];
    if (::getgrgid_r(gid, &entry, names, sizeof names, &found) == 0 && found != nullptr) {
        text += std::string(" (") + found->gr_name + ")";
    }
    return text;
}

std::string ModeText(mode_t mode) {
    char text[8];
    // The file type bits are masked off, so 0100664 is shown as 0664.
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

std::string ErrorText(int error) {
    const char* name = ::strerrorname_np(error);
    return std::string(name != nullptr ? name : "error " + std::to_string(error)) + " (" +
           ::strerror(error) + ")";
}

// On success the caller owns fd and must close it; on failure fd is -1. A filled why does not by
// itself mean failure, since a read-only open sets it too and still returns 0.
int32_t OpenRegistryFile(const std::string& path, int& fd, bool& readOnly, std::string& why) {
    fd = -1;
    readOnly = false;
    const uid_t caller = ::geteuid();
    TOwnDirectory dir;
    if (CheckDirectories(path, caller, dir, why) != 0) {
        return KVTSH_E_UNSAFE;
    }
    // In a directory others may write, the name itself is not to be trusted: whoever made the
    // file (or a link under that name) decides what we open.
    const bool openDir = dir.WorldWritable;
    const int follow = dir.WorldWritable || dir.GroupWritable ? O_NOFOLLOW : 0;
    fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | follow);
    if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
        // Saved because the second open may overwrite errno, and why must name the reason writing
        // was denied.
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
        // Without O_NOFOLLOW, ELOOP comes from too many links in the path and is reported as an
        // ordinary open error.
        if (error == ELOOP && follow != 0) {
            why = path + ": refused: a symbolic link in the directory " + dir.Path +
                  (openDir ? ", which is world-writable" : ", which its group may write");
            return KVTSH_E_UNSAFE;
        }
        why = path + ": cannot open: " + ErrorText(error);
        return KVTSH_E_IO;
    }
    struct stat st {};
    // Asking the descriptor, not the path, ties the checks to the file actually opened, even if
    // the name is replaced meanwhile.
    if (::fstat(fd, &st) != 0) {
        why = path + ": cannot open: " + ErrorText(errno);
        ::close(fd);
        fd = -1;
        return KVTSH_E_IO;
    }
    // In a sticky directory only the owner of the file or directory, or root, may replace the
    // file, so there a differing group is accepted if the caller or root owns the file.
    const bool trustedOwner = st.st_uid == caller || st.st_uid == 0;
    std::string problem;
    if ((st.st_mode & S_IWOTH) != 0) {
        problem = "users outside its group may write it";
    } else if (openDir && !trustedOwner) {
        problem = "another user owns it in the world-writable directory " + dir.Path;
    } else if (dir.GroupWritable && st.st_gid != dir.Group && !(dir.Sticky && trustedOwner)) {
        // Only the group that may write the registry anyway may be trusted to replace it.
        problem = "it is not of the group " + GroupText(dir.Group) +
                  " that may write the directory " + dir.Path + " (mode " + ModeText(dir.Mode) +
                  ")";
    }
    if (!problem.empty()) {
        why = path + ": refused: owner " + OwnerText(st.st_uid) + ", group " +
              GroupText(st.st_gid) + ", mode " + ModeText(st.st_mode) + ": " + problem;
        ::close(fd);
        fd = -1;
        return KVTSH_E_UNSAFE;
    }
    return 0;
}

}  // namespace kvtsh
