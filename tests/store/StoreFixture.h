#pragma once

#include <string>
#include <vector>

#include "tools/store/TStore.h"

// Options and requests with the fields a test names; the rest keep their defaults.
inline store::TStoreOptions Options(const std::string& location, const std::string& plant,
                                    bool readOnly = false) {
    store::TStoreOptions options;
    options.FLocation = location;
    options.FPlant = plant;
    options.FReadOnly = readOnly;
    return options;
}

inline store::TJournalRange Range(int64_t fromMs, int64_t toMs, uint32_t limit = 10000,
                                  const std::string& subject = "", bool newestFirst = false) {
    store::TJournalRange range;
    range.FFromMs = fromMs;
    range.FToMs = toMs;
    range.FLimit = limit;
    range.FSubject = subject;
    range.FNewestFirst = newestFirst;
    return range;
}

inline store::THistoryQuery Query(const std::vector<std::string>& variables, int64_t fromMs,
                                  int64_t toMs, uint32_t points) {
    store::THistoryQuery query;
    query.FVariables = variables;
    query.FFromMs = fromMs;
    query.FToMs = toMs;
    query.FPoints = points;
    return query;
}
