// Checking the directories that lead to a registry file, as ssh and systemd check a path.
#pragma once

#include "Private.h"

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace kvtsh {

// What the registry's own directory lets others do, for the checks on the file itself.
struct TOwnDirectory {
    std::string Path;
    bool WorldWritable = false;  // with the sticky bit (anything else is refused)
    bool GroupWritable = false;  // by its group, not by everyone
    bool Sticky = false;
    gid_t Group = 0;
    mode_t Mode = 0;
};

// Refuses (KVTSH_E_UNSAFE, why naming the directory) a registry path on which a directory
// belongs to someone but root or caller, or may be written by group or others without the sticky
// bit; the registry's own directory may be world-writable with the sticky bit, or writable by its
// group (OpenRegistryFile then trusts only a file of that group). Every directory the name is
// resolved through is looked at, symbolic links' targets and their parents included. A directory
// that cannot be looked at is skipped: opening through it fails on its own. Returns 0 and own.
int32_t CheckDirectories(const std::string& path, uid_t caller, TOwnDirectory& own,
                         std::string& why);

}  // namespace kvtsh
