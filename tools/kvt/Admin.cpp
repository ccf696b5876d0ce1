// create and remove.
#include <cstdio>
#include <optional>

#include "Commands.h"
#include "ExitCode.h"
#include "KVTSh.h"
#include "TSession.h"
#include "tools/common/TDriverRegistry.h"

namespace kvt {

namespace {

// NAME or NAME:byte or NAME:analog
bool ParseDefinition(const std::string& text, std::string& name, int32_t& kind) {
    // Only the first colon splits. Without one, find gives npos, substr takes the whole text as
    // the name and the kind is byte. "A:" leaves an empty kind and "A:byte:x" the kind "byte:x";
    // both end up as kind 0, which the return value reports as malformed.
    const size_t colon = text.find(':');
    name = text.substr(0, colon);
    const std::string kindText = colon == std::string::npos ? "byte" : text.substr(colon + 1);
    kind = kindText == "byte" ? KVTSH_KIND_BYTE : kindText == "analog" ? KVTSH_KIND_ANALOG : 0;
    return kind != 0 && !name.empty();
}

}  // namespace

int Create(const std::vector<std::string>& definitions) {
    struct TDefinition {
        std::string Name;
        int32_t Kind;
    };
    std::vector<TDefinition> wanted;
    for (const std::string& text : definitions) {
        TDefinition d;
        if (!ParseDefinition(text, d.Name, d.Kind)) {
            std::fprintf(stderr, "kvt: expected NAME, NAME:byte or NAME:analog, got '%s'\n",
                         text.c_str());
            return ExitUsage;
        }
        wanted.push_back(d);
    }
    TSession session(true);
    if (!session.Ok()) {
        session.ReportFailure();
        return ExitUnusable;
    }
    std::printf("%s %s\n", session.Created() ? "created" : "exists",
                tools::TDriverRegistry::Path().c_str());
    int result = ExitDone;
    for (const TDefinition& d : wanted) {
        if (std::optional<TVariable> existing = tools::TDriverRegistry::Find(d.Name)) {
            if (existing->Kind == d.Kind) {
                std::printf("exists %s %d %s\n", d.Name.c_str(), existing->Id, KindText(d.Kind));
                continue;
            }
            std::fprintf(stderr, "kvt: %s already exists as %s\n", d.Name.c_str(),
                         KindText(existing->Kind));
            result = std::max(result, static_cast<int>(ExitUnknownOrRange));
            continue;
        }
        const int32_t id = KVTShCreateVar(d.Name.c_str(), d.Kind);
        if (id >= 0) {
            std::printf("created %s %d %s\n", d.Name.c_str(), id, KindText(d.Kind));
            continue;
        }
        std::fprintf(stderr, "kvt: cannot create %s: %s\n", d.Name.c_str(),
                     id == KVTSH_E_READ_ONLY || id == KVTSH_E_STALE ? TSession::Detail(id).c_str()
                                                                    : KVTShStrError(id));
        switch (id) {
            case KVTSH_E_BAD_ARGUMENT:
                return ExitUsage;
            case KVTSH_E_EXISTS:
                result = std::max(result, static_cast<int>(ExitUnknownOrRange));
                break;
            default:
                return ExitUnusable;
        }
    }
    return result;
}

int Remove(bool force) {
    const std::string path = tools::TDriverRegistry::Path();
    const int32_t rc = KVTShRemove(force ? 1 : 0);
    switch (rc) {
        case 0:
            std::printf("removed %s\n", path.c_str());
            return ExitDone;
        case KVTSH_E_MISSING:
            if (force) {
                return ExitDone;
            }
            std::fprintf(stderr, "kvt: no registry at %s\n", path.c_str());
            return ExitUnusable;
        case KVTSH_E_FORMAT:
            std::fprintf(stderr, "kvt: %s is not a registry; left alone (--force removes it)\n",
                         path.c_str());
            return ExitUnusable;
        default:
            std::fprintf(stderr, "kvt: cannot remove %s: %s\n", path.c_str(), KVTShStrError(rc));
            return ExitUnusable;
    }
}

}  // namespace kvt
