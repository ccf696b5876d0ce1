#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tools/store/TStore.h"

namespace kvt {

// What kvt history and kvt alarms share: a time range from the command line and the store,
// opened for reading only.

struct TTimeRange {
    int64_t FromMs = 0;
    int64_t ToMs = 0;
};

// FROM and TO as times from now; a bad one is said on standard error ("kvt: COMMAND: TEXT is no
// time (FORMS)") and gives nothing.
std::optional<TTimeRange> ReadTimeRange(const std::string& command, const std::string& from,
                                        const std::string& to, const std::string& forms);

store::TStoreOptions ReadOnlyStore(const std::string& database, const std::string& plant);

}  // namespace kvt
