// Opening a registry file only when no other user could have planted it or may write it.
#pragma once

#include "Private.h"

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace kvtsh {

// Opens the registry file at path: read-write, else read-only when the file's mode or its file
// system refuses writing (why then says so). Returns 0 with fd and readOnly set;
// KVTSH_E_MISSING when there is no file; KVTSH_E_UNSAFE or KVTSH_E_IO with why (the path and
// the cause) otherwise.
int32_t OpenRegistryFile(const std::string& path, int& fd, bool& readOnly, std::string& why);

// "EACCES (Permission denied)": the name and text of a system error, for messages.
std::string ErrorText(int error);

// "uid 0 (root)", "gid 999 (kvtsh)", "2770": owners and modes, for messages.
std::string OwnerText(uid_t uid);
std::string GroupText(gid_t gid);
std::string ModeText(mode_t mode);

}  // namespace kvtsh
