/*
 * Offers arbitrary bytes to the library as its registry file and returns the first broken rule as
 * text, or an empty string when none is broken. A refused file must stay unchanged; an accepted
 * one has its counts, variables and change log checked before it is closed. The checks share one
 * problem text, and once it is set the later ones are skipped.
 */
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "FuzzChecks.h"
#include "FuzzTempFile.h"
#include "KVTSh.h"

namespace fuzz {

std::string CheckRegistryOpen(std::string_view data) {
    // Runs on the first call only, so the environment variable is in place before the first open.
    static const std::string path = [] {
        std::string registry = FuzzTempFile::Path("registry");
        setenv("KVTSH_REGISTRY", registry.c_str(), 1);
        return registry;
    }();
    FuzzTempFile::Put(data, "registry");
    const int32_t opened = KVTShOpen(nullptr);
    if (opened != 0) {
        if (FuzzTempFile::Get("registry") != data) {
            return "a refused registry file was changed";
        }
        return {};
    }
    std::string problem;
    KVTShInfo info{};
    if (KVTShGetInfo(&info) != 0 || info.count > info.capacity) {
        problem = "an accepted registry gives no sound information";
    }
    // 2048 bounds the work for one input: of 5000 variables, ids 0 to 2047 are tried.
    for (uint32_t id = 0; problem.empty() && id < info.count && id < 2048; ++id) {
        const auto ident = static_cast<int32_t>(id);
        char name[KVTSH_NAME_MAX + 1] = {};
        int32_t kind = 0;
        if (KVTShVarInfo(ident, name, sizeof name, &kind) != 0 || name[0] == 0 ||
            (kind != KVTSH_KIND_BYTE && kind != KVTSH_KIND_ANALOG)) {
            problem = "variable " + std::to_string(id) + " has no sound name or kind";
            break;
        }
        const int32_t found = KVTShGetIdentVarName(name);
        char other[KVTSH_NAME_MAX + 1] = {};
        // If ids 3 and 7 share a name, 7 may find 3, but 3 must not find 7.
        if (found < 0 || found > ident || KVTShVarInfo(found, other, sizeof other, nullptr) != 0 ||
            std::strcmp(name, other) != 0) {
            problem = "the name of variable " + std::to_string(id) + " finds another variable";
            break;
        }
        const unsigned char written[4] = {0x85, 0xfe, 0x12, 0x34};
        unsigned char read[4] = {};
        if (KVTShWriteVar(ident, written) != 0 || KVTShReadVar(ident, read) != 0) {
            problem = "variable " + std::to_string(id) + " cannot be written and read";
            break;
        }
        // A byte variable keeps only 0x85; an analog one keeps the low 16 bits, 0xfe85,
        // sign-extended to -379.
        const unsigned char expected[2][4] = {{0x85, 0, 0, 0}, {0x85, 0xfe, 0xff, 0xff}};
        if (std::memcmp(read, expected[kind == KVTSH_KIND_ANALOG ? 1 : 0], 4) != 0) {
            problem = "variable " + std::to_string(id) + " reads back another value";
        }
    }
    // Whatever the file's change log holds, what it tells names only variables that are there.
    uint32_t sequence = 0;
    if (problem.empty() && KVTShWaitChange(0, 0, &sequence) != KVTSH_E_FORMAT) {
        static KVTShChange changes[4096];
        uint32_t upTo = 0;
        const int32_t n = KVTShReadChanges(sequence - 4096, changes, 4096, &upTo);
        for (int32_t i = 0; i < n && problem.empty(); ++i) {
            if (changes[i].id < 0 || static_cast<uint32_t>(changes[i].id) >= info.count) {
                problem = "the change log names a variable that is not there";
            }
        }
    }
    // Closed even after a failed check, so that the next input starts with no registry open; the
    // earlier problem is the one reported.
    if (KVTShClose() != 0 && problem.empty()) {
        problem = "an open registry does not close";
    }
    return problem;
}

}  // namespace fuzz
