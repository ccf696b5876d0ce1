#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "JournalText.h"
#include "tools/store/TStore.h"

namespace kvtalarm {

// The alarm journal in the plant's store. An entry is durable once Append returns true; while
// the store cannot take entries they wait here, in order, and go in before any newer one.
// What waits goes to the store in batches, each one durable write (all of it or none).
class TAlarmJournal {
  public:
    using TLog = std::function<void(const std::string& line)>;

    TAlarmJournal(store::TStore& store, TLog log) : FStore(store), FLog(std::move(log)) {}

    bool Append(store::TJournalEntry entry);
    // The entries of one pass, in one durable write: true when they are durable.
    bool Append(std::vector<store::TJournalEntry> entries);
    // Writes what waits; true when nothing waits any more.
    bool Retry();
    size_t Pending() const { return FPending.size(); }

    std::vector<store::TJournalEntry> Read(const store::TJournalRange& range);

    // What the journal last said of each alarm, for the next start.
    struct TLast {
        TStateRecord State;
        int64_t TimeMs = 0;
        std::optional<int64_t> ShelvedUntilMs;  // UTC, when the last state is "shelved"
        std::string ShelveReason;
    };
    std::map<std::string, TLast> LastStates();

  private:
    store::TStore& FStore;
    // Most entries in one write, so a long backlog goes in as several bounded transactions.
    static constexpr size_t BatchLimit = 1000;

    TLog FLog;
    std::deque<store::TJournalEntry> FPending;
    bool FFailing = false;
    size_t FLoggedSize = 0;
};

}  // namespace kvtalarm
