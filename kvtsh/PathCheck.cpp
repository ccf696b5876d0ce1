#include "PathCheck.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "FileSafety.h"
#include "KVTSh.h"

namespace kvtsh {

namespace {

// "/", "/a", "/a/b" ... of an absolute path, as the kernel walks it ("..", links and all).
std::vector<std::string> Prefixes(const std::string& absolute) {
    std::vector<std::string> prefixes{"/"};
    for (size_t end = absolute.find('/', 1); end != std::string::npos;
         end = absolute.find('/', end + 1)) {
        prefixes.push_back(absolute.substr(0, end));
    }
    if (absolute.size() > 1 && absolute.back() != '/') {
        prefixes.push_back(absolute);
    }
    return prefixes;
}

// Whether another user could rename or replace what is in a directory of this mode.
bool OthersMayReplace(mode_t mode, mode_t writers) {
    return (mode & writers) != 0 && (mode & S_ISVTX) == 0;
}

std::string Describe(const std::string& dir, const struct stat& st) {
    return "the directory " + dir + " (owner " + OwnerText(st.st_uid) + ", group " +
           GroupText(st.st_gid) + ", mode " + ModeText(st.st_mode) + ")";
}

}  // namespace

int32_t CheckDirectories(const std::string& path, uid_t caller, TOwnDirectory& own,
                         std::string& why) {
    std::error_code error;
    const std::filesystem::path file = std::filesystem::absolute(path, error);
    if (error) {
        return 0;  // no current directory: the open fails and says so
    }
    const std::string dir = file.parent_path().string();
    std::vector<std::string> walked = Prefixes(dir);
    // The link targets' own parents, which the lexical walk does not name.
    char resolved[PATH_MAX];
    if (::realpath(dir.c_str(), resolved) != nullptr) {
        for (std::string& prefix : Prefixes(resolved)) {
            walked.push_back(std::move(prefix));
        }
    }
    struct stat ownStat {};
    if (::stat(dir.c_str(), &ownStat) != 0) {
        return 0;  // no such directory: nothing can be opened or created there
    }
    own = TOwnDirectory{};
    own.Path = dir;
    for (const std::string& step : walked) {
        struct stat st {};
        if (::stat(step.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            continue;
        }
        const bool isOwn = st.st_dev == ownStat.st_dev && st.st_ino == ownStat.st_ino;
        if (st.st_uid != 0 && st.st_uid != caller) {
            why = path + ": refused: " + Describe(step, st) +
                  " belongs to another user, who could replace the registry";
            return KVTSH_E_UNSAFE;
        }
        // The registry's own group may write its directory: its members may write the registry
        // anyway (the package's /run/kvtsh, mode 2770), so replacing it gives them nothing more.
        const mode_t writers = isOwn ? S_IWOTH : S_IWOTH | S_IWGRP;
        if (OthersMayReplace(st.st_mode, writers)) {
            why = path + ": refused: " + Describe(step, st) +
                  ((st.st_mode & S_IWOTH) != 0 ? " lets every user" : " lets its group") +
                  " replace what is in it";
            return KVTSH_E_UNSAFE;
        }
    }
    own.WorldWritable = (ownStat.st_mode & S_IWOTH) != 0;
    own.GroupWritable = !own.WorldWritable && (ownStat.st_mode & S_IWGRP) != 0;
    own.Sticky = (ownStat.st_mode & S_ISVTX) != 0;
    own.Group = ownStat.st_gid;
    own.Mode = ownStat.st_mode;
    return 0;
}

}  // namespace kvtsh
