// info: where the registry is, how big, and its layout in runs of numbered variables.
#include <cstdio>
#include <string>

#include "Commands.h"
#include "ExitCode.h"
#include "KVTSh.h"
#include "TSession.h"
#include "tools/common/TDriverRegistry.h"

namespace kvt {

namespace {

// Result of Split, which Continues uses to compare two neighbouring names.
struct TNumbered {
    std::string Stem;  // the name without its trailing digits
    long Number = -1;  // -1 when the name ends in no digit
};

// Walks back from the end over the ASCII digits, so DI_007 gives the stem DI_ and the number 7,
// and a name made of digits alone gives an empty stem. Digits elsewhere in the name stay in the
// stem.
TNumbered Split(const std::string& name) {
    size_t digits = name.size();
    while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9') {
        --digits;
    }
    TNumbered n{name.substr(0, digits), -1};
    // Nine digits at most, up to 999999999, fit even a 32-bit long, so std::stol cannot throw
    // out_of_range. A longer tail leaves Number at -1, and such a name neither starts a run nor
    // continues one.
    if (digits < name.size() && name.size() - digits <= 9) {
        n.Number = std::stol(name.substr(digits));
    }
    return n;
}

// True when b continues a's run: same stem and kind, the next number, the next identifier.
bool Continues(const TVariable& a, const TVariable& b) {
    const TNumbered na = Split(a.Name), nb = Split(b.Name);
    // The test on na.Number comes first because -1 + 1 would otherwise let a name without digits
    // be followed by number 0.
    return na.Number >= 0 && nb.Number == na.Number + 1 && na.Stem == nb.Stem && a.Kind == b.Kind &&
           b.Id == a.Id + 1;
}

// The column widths repeat those of the heading in Info, so both must change together.
void PrintRun(const TVariable& first, const TVariable& last, size_t count) {
    const std::string ids = first.Id == last.Id
                                ? std::to_string(first.Id)
                                : std::to_string(first.Id) + "-" + std::to_string(last.Id);
    const std::string names = count == 1 ? first.Name : first.Name + " .. " + last.Name;
    std::printf("  %11s  %-40s %-6s %5zu\n", ids.c_str(), names.c_str(), KindText(first.Kind),
                count);
}

const char* DriverText(int32_t state) {
    switch (state) {
        case KVTSH_DRIVER_NEVER:
            return "none so far";
        case KVTSH_DRIVER_PRESENT:
            return "present";
        case KVTSH_DRIVER_GONE:
            return "gone (it held the lease and ended or died)";
        default:
            return KVTShStrError(state);
    }
}

}  // namespace

int Info() {
    TSession session(false);
    if (!session.Ok()) {
        session.ReportFailure();
        return ExitUnusable;
    }
    KVTShInfo info;
    if (KVTShGetInfo(&info) != 0) {
        return ExitUnusable;
    }
    std::printf("path        %s\n", info.path);
    std::printf("file size   %llu bytes\n", static_cast<unsigned long long>(info.fileSize));
    std::printf("version     %u\n", info.version);
    std::printf("variables   %u of %u\n", info.count, info.capacity);
    std::printf("driver      %s\n", DriverText(KVTShDriverState()));
    std::printf("layout\n  %11s  %-40s %-6s %5s\n", "identifier", "variables", "kind", "count");
    const std::vector<TVariable> variables = tools::TDriverRegistry::Variables();
    for (size_t start = 0; start < variables.size();) {
        size_t end = start + 1;
        while (end < variables.size() && Continues(variables[end - 1], variables[end])) {
            ++end;
        }
        PrintRun(variables[start], variables[end - 1], end - start);
        start = end;
    }
    return ExitDone;
}

}  // namespace kvt
