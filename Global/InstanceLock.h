#pragma once

#include <string>

#include "platform/Errors.h"

namespace Global {

// Another panel already runs in this installation.
class EAlreadyRunning : public platform::Exception {
  public:
    explicit EAlreadyRunning(const std::string& lockName)
        : Exception("another omniKVTlink is running in this installation (" + lockName +
                    " is locked)") {}
};

// Takes the installation's exclusive lock on the file lockName (created when missing), held until
// ReleaseInstanceLock or the end of the process, whichever way it ends. Raises EAlreadyRunning
// when another process holds it. When the lock file cannot be made at all the program goes on
// without it: the log, which lies beside it, then reports the directory's fault.
void LockInstance(const std::string& lockName);
void ReleaseInstanceLock();

}  // namespace Global
