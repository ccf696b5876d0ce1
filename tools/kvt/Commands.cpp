// list, get and set.
#include "Commands.h"

#include <cstdio>
#include <optional>

#include "ExitCode.h"
#include "KVTSh.h"
#include "TSession.h"
#include "ValueText.h"
#include "tools/common/NameMatch.h"
#include "tools/common/TDriverRegistry.h"

namespace kvt {

namespace {

// The widths pad but never cut: a name longer than 24 characters is printed whole and pushes the
// other columns of its row to the right.
void PrintRow(const TVariable& v, int32_t value) {
    std::printf("%-24s %6d  %-6s %6d\n", v.Name.c_str(), v.Id, KindText(v.Kind), value);
}

}  // namespace

int List(const std::string& glob) {
    TSession session(false);
    if (!session.Ok()) {
        session.ReportFailure();
        return ExitUnusable;
    }
    bool any = false;
    for (const TVariable& v : tools::TDriverRegistry::Variables()) {
        if (glob.empty() || tools::MatchesGlob(glob, v.Name)) {
            PrintRow(v, tools::TDriverRegistry::Read(v.Id));
            any = true;
        }
    }
    if (!any && !glob.empty()) {
        std::fprintf(stderr, "kvt: no variable matches %s\n", glob.c_str());
        return ExitUnknownOrRange;
    }
    return ExitDone;
}

int Get(const std::vector<std::string>& names) {
    TSession session(false);
    if (!session.Ok()) {
        session.ReportFailure();
        return ExitUnusable;
    }
    int result = ExitDone;
    for (const std::string& name : names) {
        if (std::optional<TVariable> v = tools::TDriverRegistry::Find(name)) {
            std::printf("%s=%d\n", v->Name.c_str(), tools::TDriverRegistry::Read(v->Id));
        } else {
            std::fprintf(stderr, "kvt: unknown variable %s\n", name.c_str());
            result = ExitUnknownOrRange;
        }
    }
    return result;
}

int Set(const std::vector<std::string>& assignments) {
    // Everything is checked before the first write: a script's set happens whole or not at all.
    struct TWrite {
        TVariable Variable;
        int32_t Value;
    };
    std::vector<TWrite> writes;
    std::vector<std::pair<std::string, std::string>> parsed;
    for (const std::string& assignment : assignments) {
        const size_t equals = assignment.find('=');
        if (equals == std::string::npos || equals == 0) {
            std::fprintf(stderr, "kvt: expected NAME=VALUE, got '%s'\n", assignment.c_str());
            return ExitUsage;
        }
        parsed.emplace_back(assignment.substr(0, equals), assignment.substr(equals + 1));
    }
    TSession session(false);
    if (!session.Ok()) {
        session.ReportFailure();
        return ExitUnusable;
    }
    int result = ExitDone;
    for (const auto& [name, text] : parsed) {
        std::optional<TVariable> v = tools::TDriverRegistry::Find(name);
        if (!v) {
            std::fprintf(stderr, "kvt: unknown variable %s\n", name.c_str());
            result = std::max(result, static_cast<int>(ExitUnknownOrRange));
            continue;
        }
        int32_t value = 0;
        switch (ParseValue(text, v->Kind, value)) {
            case TParse::Ok:
                writes.push_back({*v, value});
                break;
            case TParse::NotANumber:
                std::fprintf(stderr, "kvt: '%s' is not a number (decimal or 0x hex)\n",
                             text.c_str());
                result = ExitUsage;
                break;
            case TParse::OutOfRange:
                std::fprintf(stderr, "kvt: %s out of range for %s (%s)\n", text.c_str(),
                             name.c_str(),
                             v->Kind == KVTSH_KIND_ANALOG ? "-32768..32767 or 0x0..0xFFFF"
                                                          : "0..255 or 0x0..0xFF");
                result = std::max(result, static_cast<int>(ExitUnknownOrRange));
                break;
        }
    }
    if (result != ExitDone) {
        std::fprintf(stderr, "kvt: nothing written\n");
        return result;
    }
    for (const TWrite& w : writes) {
        const int32_t rc = KVTShWriteVar(w.Variable.Id, &w.Value);
        if (rc == KVTSH_E_READ_ONLY) {  // refused for all alike, so the first one tells
            std::fprintf(stderr, "kvt: nothing written: %s\n", TSession::Detail(rc).c_str());
            return ExitUnusable;
        }
        if (rc != 0) {
            std::fprintf(stderr, "kvt: writing %s failed: %s\n", w.Variable.Name.c_str(),
                         TSession::Detail(rc).c_str());
            return ExitUnusable;
        }
    }
    return ExitDone;
}

}  // namespace kvt
