#pragma once

#include <memory>
#include <vector>

#include "EStoreError.h"
#include "THistoryQuery.h"
#include "TJournalEntry.h"
#include "TSample.h"
#include "TStoreOptions.h"

namespace store {

// One plant's recorded history and journal. One object is used from one thread at a time;
// several processes may open the same store (SQLite serialises their writes).
class TStore {
  public:
    virtual ~TStore() = default;

    // Samples are buffered; Flush makes every sample and gap before it durable (a crash after
    // Flush returns loses none of them) and keeps nowMs, the writer's clock, as the time the
    // recording is known to have reached. Samples of one variable come in time order (one that
    // is earlier than the one before is kept at that one's time).
    virtual void Append(const TSample& sample) = 0;
    // The plant stopped being live at fromMs, for that reason; samples after it wait for EndGap.
    virtual void BeginGap(int64_t fromMs, const std::string& reason) = 0;
    virtual void EndGap(int64_t toMs) = 0;
    virtual void Flush(int64_t nowMs) = 0;
    // Called once by a writer when it starts: the time since the last writer's last Flush was
    // not recorded, so it becomes a gap with that reason, and a gap left open is closed.
    virtual void ResumeRecording(int64_t nowMs, const std::string& reason) = 0;

    // Durable when it returns.
    virtual void AppendJournal(const TJournalEntry& entry) = 0;
    // The entries in their order, all or none: durable together when it returns, and when it
    // throws none of them is in the journal, so the caller may hand the same ones again.
    // One durable write for many entries, where AppendJournal would make one each.
    virtual void AppendJournalBatch(const std::vector<TJournalEntry>& entries) = 0;
    virtual std::vector<TJournalEntry> ReadJournal(const TJournalRange& range) = 0;

    // Throws EStoreError(BadRequest) for a reversed or too long range, too many points or an
    // unknown variable.
    virtual THistoryAnswer Query(const THistoryQuery& query) = 0;
    // The variables that have samples, by name.
    virtual std::vector<std::string> Variables() = 0;

    // Removes what is older than the retention allows, counted back from nowMs.
    virtual void Retain(const TRetention& retention, int64_t nowMs) = 0;
};

// Opens the store FLocation names. Throws EStoreError: Refused for a damaged or foreign file
// (never overwritten), Unavailable when it cannot be reached.
std::unique_ptr<TStore> OpenStore(const TStoreOptions& options);

}  // namespace store
