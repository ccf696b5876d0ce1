#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>

#include "TForwardQueue.h"
#include "TPostgres.h"
#include "TStore.h"

namespace store {

// The store on a PostgreSQL server that many plants share. What a writer hands it goes first
// into its local queue file (synced: acknowledged), then, from a thread of the store's own, to
// the server in order, one queued batch per transaction, each marked applied in the same
// transaction, so a batch is neither lost nor applied twice whatever fails when, and a slow or
// unreachable server never holds up the writer. While the server is away the queue grows up to
// its limit; past it, samples are dropped and the time they cover becomes a gap
// ("store queue full"). Samples and aggregates lie in partitions per plant and time, and
// retention drops whole partitions of its own plant. Reads use a connection of their own.
// FLog may be called from the store's thread.
class TPostgresStore : public TStore {
  public:
    static constexpr int64_t RawPartitionDays = 1;
    static constexpr int64_t AggregatePartitionDays = 32;

    explicit TPostgresStore(const TStoreOptions& options);
    // Gives the queue up to two seconds to go out; what is left is sent after the next start.
    ~TPostgresStore() override;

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

    // Waits up to `limit` for the queue to be sent; true when nothing is left. A server that is
    // away is tried again after a pause that doubles from one second up to half a minute.
    bool Drain(std::chrono::milliseconds limit = std::chrono::milliseconds(2000));
    uint64_t QueuedBytes();

  private:
    struct TLink {
        std::unique_ptr<TPgConnection> FConn;
        std::unordered_map<std::string, int64_t> FChannels;
        std::set<std::string> FPartitions;
        void Reset() {
            FConn.reset();
            FChannels.clear();
            FPartitions.clear();
        }
    };

    void Log(const std::string& line) const;
    // Connects a link and makes (writer) or finds (reader) the plant's schema.
    void Open(TLink& link, bool write);
    int64_t ChannelId(TLink& link, const std::string& name, bool create);
    void EnsurePartition(TLink& link, const std::string& table, int64_t days, int64_t timeMs);
    // Applies one queued batch in its own transaction (or skips it when already applied).
    void Apply(const std::string& record);
    void Enqueue(std::string entries, uint32_t count, int64_t nowMs);
    bool AppendRecord(const std::string& record);
    void Send();
    TLink& Reader();

    TStoreOptions FOptions;
    std::atomic<int64_t> FPlantId{0};
    // The caller's side: the batch being built, reads.
    std::string FEntries;
    uint32_t FEntryCount = 0;
    int64_t FDroppedFromMs = -1;  // samples dropped since then for want of queue room
    TLink FRead;
    // The queue, shared with the sending thread under FMutex.
    std::unique_ptr<TForwardQueue> FQueue;
    std::mutex FMutex;
    std::condition_variable FWake;
    std::condition_variable FSent;
    bool FStop = false;
    bool FBusy = false;  // the thread holds records it has not yet marked taken
    // The sending thread's own.
    TLink FSend;
    std::chrono::milliseconds FPause{1000};
    bool FAwayLogged = false;
    std::thread FSender;
};

}  // namespace store
