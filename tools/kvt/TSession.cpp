#include "TSession.h"

#include <string.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "KVTSh.h"
#include "tools/common/TDriverRegistry.h"

namespace kvt {

const char* KindText(int32_t kind) {
    switch (kind) {
        case KVTSH_KIND_BYTE:
            return "byte";
        case KVTSH_KIND_ANALOG:
            return "analog";
        default:
            return "?";
    }
}

TSession::TSession(bool mayCreate) : FPath(tools::TDriverRegistry::Path()) {
    struct stat st {};
    if (!mayCreate && ::stat(FPath.c_str(), &st) != 0) {
        // Only a file that is not there is missing; a directory we may not enter is no access.
        FMissing = errno == ENOENT;
        FStatError = FMissing ? 0 : errno;
        FResult = FMissing ? KVTSH_E_MISSING : KVTSH_E_IO;
        return;
    }
    FResult = KVTShOpen("kvt");
}

TSession::~TSession() {
    // A failed attachment has nothing to close.
    if (FResult == 0) {
        KVTShClose();
    }
}

void TSession::ReportFailure() const {
    if (FMissing) {
        // The three branches follow the constructor: file not there, file not reachable with its
        // errno, and a refusal by KVTShOpen.
        std::fprintf(stderr, "kvt: no registry at %s (kvt create makes one)\n", FPath.c_str());
    } else if (FStatError != 0) {
        std::fprintf(stderr, "kvt: cannot use the registry %s: %s (%s)\n", FPath.c_str(),
                     ::strerrorname_np(FStatError), ::strerror(FStatError));
    } else {
        std::fprintf(stderr, "kvt: cannot use the registry: %s\n", Detail(FResult).c_str());
    }
}

std::string TSession::Detail(int32_t result) {
    char text[2 * KVTSH_PATH_MAX + 256];
    if (result != KVTSH_E_STALE && KVTShOpenError(text, sizeof text) > 0) {
        return text;
    }
    return tools::TDriverRegistry::Path() + ": " + KVTShStrError(result);
}

bool TSession::Created() const {
    KVTShInfo info;
    return KVTShGetInfo(&info) == 0 && info.created != 0;
}

}  // namespace kvt
