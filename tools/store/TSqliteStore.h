#pragma once

#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "TAggregate.h"
#include "TChunk.h"
#include "TStore.h"

struct sqlite3;

namespace store {

// The store in one SQLite file (WAL). Samples are packed in runs (TChunk) with their
// aggregates; a Flush writes the runs that grew, the aggregates' increments and the gaps in one
// transaction, so a crash keeps either all of a Flush or none of it.
class TSqliteStore : public TStore {
  public:
    // The file's application id ("kvth") and format; a file with other ones is refused.
    static constexpr int32_t ApplicationId = 0x6b767468;
    static constexpr int32_t Format = 1;

    explicit TSqliteStore(const TStoreOptions& options);
    ~TSqliteStore() override;

    void Append(const TSample& sample) override;
    void BeginGap(int64_t fromMs, const std::string& reason) override;
    void EndGap(int64_t toMs) override;
    void Flush(int64_t nowMs) override;
    void ResumeRecording(int64_t nowMs, const std::string& reason) override;
    void AppendJournal(const TJournalEntry& entry) override;
    void AppendJournalBatch(const std::vector<TJournalEntry>& entries) override;
    std::vector<TJournalEntry> ReadJournal(const TJournalRange& range) override;
    THistoryAnswer Query(const THistoryQuery& query) override;
    std::vector<std::string> Variables() override;
    void Retain(const TRetention& retention, int64_t nowMs) override;

  private:
    struct TChannel {
        int64_t FId = 0;
        std::optional<TChunk> FChunk;
        int64_t FChunkRow = 0;  // 0 until the run's row exists
        bool FDirty = false;
        // Runs that are complete and wait for the next Flush, with their rows (0: none yet).
        std::vector<std::pair<int64_t, TChunk>> FClosed;
        // The next run takes at least these decimals, after one closed for want of them.
        uint8_t FDecimalsHint = 0;
        // Increments since the last Flush, by level and bucket start.
        std::map<std::pair<int64_t, int64_t>, TAggregate> FAggregates;
    };
    struct TGapChange {
        bool FBegin;
        int64_t FTimeMs;
        std::string FReason;
    };

    void OpenFile();
    void CheckOrCreateSchema();
    TChannel& Channel(const std::string& name);
    std::optional<int64_t> ChannelId(const std::string& name);
    void WritePending(int64_t& openGapRow);
    std::string Where() const;

    TStoreOptions FOptions;
    sqlite3* FDb = nullptr;
    std::unordered_map<std::string, TChannel> FChannels;
    std::vector<TGapChange> FGapChanges;
    int64_t FOpenGapRow = 0;
    uint64_t FPendingSamples = 0;
    int64_t FDroppedFromMs = -1;
};

}  // namespace store
