// The temporary files a registry is built in, and what an interrupted creation leaves of them.
#pragma once

#include "Private.h"

#include <string>

namespace kvtsh {

// Makes path.new-XXXXXX (temp receives the name) and holds an exclusive lock on it until it is
// closed, so that RemoveCreationLeftovers can tell it from a dead creator's. Returns the
// descriptor, or -1 with errno set.
int MakeCreationFile(std::string& temp);

// Removes path.new-XXXXXX files no live creator holds (its lock went with its process). In a
// directory every user may write, only the caller's own.
void RemoveCreationLeftovers(const std::string& path);

}  // namespace kvtsh
