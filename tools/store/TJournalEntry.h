#pragma once

#include <cstdint>
#include <string>

namespace store {

// One line of the journal: who did what, or what happened, and when.
struct TJournalEntry {
    int64_t FTimeMs = 0;   // milliseconds since 1970-01-01 UTC
    std::string FKind;     // e.g. "raise", "ack", "shelve", "write"; the writer's vocabulary
    std::string FSubject;  // the alarm id or the variable
    std::string FValue;    // the value as text, "" when none
    std::string FLogin;    // who, "" when no one (the plant itself, or a plain /set)
    std::string FText;     // a note, a reason
    // Filled in by the store on reading: the plant, and the entry's place in the journal
    // (increasing in the order entries were appended; ties in time keep that order).
    std::string FPlant;
    int64_t FSequence = 0;
};

// Entries with FFromMs <= time < FToMs (of one subject when FSubject is not empty), oldest
// first, at most FLimit of them; FNewestFirst gives the newest FLimit, newest first.
struct TJournalRange {
    int64_t FFromMs = 0;
    int64_t FToMs = 0;
    uint32_t FLimit = 10000;
    std::string FSubject;
    bool FNewestFirst = false;
};

}  // namespace store
