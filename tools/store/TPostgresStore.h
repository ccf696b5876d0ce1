#pragma once

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>

#include "TForwardQueue.h"
#include "TPostgres.h"
#include "TStore.h"

namespace store {

// The store on a PostgreSQL server that many plants share. What a writer hands it goes first
// into its local queue file (synced: acknowledged), then to the server in order, one queued
// batch per transaction, each marked applied in the same transaction, so a batch is neither
// lost nor applied twice whatever fails when. While the server is away the queue grows up to
// its limit; past it, samples are dropped and the time they cover becomes a gap
// ("store queue full"). Samples and aggregates lie in partitions per plant and time, and
// retention drops whole partitions of its own plant.
class TPostgresStore : public TStore {
  public:
    static constexpr int64_t RawPartitionDays = 1;
    static constexpr int64_t AggregatePartitionDays = 32;

    explicit TPostgresStore(const TStoreOptions& options);
    ~TPostgresStore() override;

    void Append(const TSample& sample) override;
    void BeginGap(int64_t fromMs, const std::string& reason) override;
    void EndGap(int64_t toMs) override;
    void Flush(int64_t nowMs) override;
    void ResumeRecording(int64_t nowMs, const std::string& reason) override;
    void AppendJournal(const TJournalEntry& entry) override;
    std::vector<TJournalEntry> ReadJournal(const TJournalRange& range) override;
    THistoryAnswer Query(const THistoryQuery& query) override;
    std::vector<std::string> Variables() override;
    void Retain(const TRetention& retention, int64_t nowMs) override;

    // Sends what the queue holds while the server takes it; true when nothing is left. A
    // writer's Flush and AppendJournal call it; a server that is away is tried again after a
    // pause that doubles up to half a minute.
    bool Drain();
    uint64_t QueuedBytes() const { return FQueue ? FQueue->Bytes() : 0; }

  private:
    void Log(const std::string& line) const;
    bool Connect(bool force);
    void Disconnect(const std::string& why);
    void EnsureSchema();
    int64_t ChannelId(const std::string& name, bool create);
    void EnsurePartition(const std::string& table, int64_t days, int64_t timeMs);
    // Applies one queued batch in its own transaction (or skips it when already applied).
    void Apply(const std::string& record);
    void Enqueue(std::string entries, uint32_t count, int64_t nowMs);
    TPgConnection& Server();

    TStoreOptions FOptions;
    std::unique_ptr<TForwardQueue> FQueue;
    std::unique_ptr<TPgConnection> FConn;
    int64_t FPlantId = 0;
    std::unordered_map<std::string, int64_t> FChannels;
    std::set<std::string> FPartitions;
    std::string FEntries;  // the batch being built
    uint32_t FEntryCount = 0;
    int64_t FDroppedFromMs = -1;  // samples dropped since then for want of queue room
    std::chrono::steady_clock::time_point FNextTry{};
    std::chrono::milliseconds FPause{1000};
    bool FAwayLogged = false;
};

}  // namespace store
