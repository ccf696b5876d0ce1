#include "TSqliteStore.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>

#include "TQueryPlan.h"
#include "TSqlite.h"

namespace store {

namespace {

constexpr const char* Schema = R"(
CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value TEXT NOT NULL) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS channel(id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE);
CREATE TABLE IF NOT EXISTS chunk(id INTEGER PRIMARY KEY, channel INTEGER NOT NULL,
  first_ms INTEGER NOT NULL, last_ms INTEGER NOT NULL, count INTEGER NOT NULL,
  data BLOB NOT NULL);
CREATE INDEX IF NOT EXISTS chunk_time ON chunk(channel, first_ms);
CREATE TABLE IF NOT EXISTS aggregate(channel INTEGER NOT NULL, level INTEGER NOT NULL,
  start_ms INTEGER NOT NULL, lo REAL NOT NULL, hi REAL NOT NULL, total REAL NOT NULL,
  n INTEGER NOT NULL, last REAL NOT NULL, first_ms INTEGER NOT NULL, last_ms INTEGER NOT NULL,
  PRIMARY KEY(channel, level, start_ms)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS gap(id INTEGER PRIMARY KEY, from_ms INTEGER NOT NULL, to_ms INTEGER,
  reason TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS gap_time ON gap(from_ms);
CREATE TABLE IF NOT EXISTS journal(seq INTEGER PRIMARY KEY AUTOINCREMENT,
  time_ms INTEGER NOT NULL, plant TEXT NOT NULL, kind TEXT NOT NULL, subject TEXT NOT NULL,
  value TEXT NOT NULL, login TEXT NOT NULL, text TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS journal_time ON journal(time_ms);
)";

int64_t FloorTo(int64_t value, int64_t step) {
    int64_t q = value / step;
    if (value % step != 0 && value < 0) {
        --q;
    }
    return q * step;
}

constexpr const char* InsertJournal =
    "INSERT INTO journal(time_ms, plant, kind, subject, value, login, text) "
    "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)";

TStatement& BindJournal(TStatement& insert, const TJournalEntry& entry, const std::string& plant) {
    return insert.Bind(1, entry.FTimeMs)
        .Bind(2, plant)
        .Bind(3, entry.FKind)
        .Bind(4, entry.FSubject)
        .Bind(5, entry.FValue)
        .Bind(6, entry.FLogin)
        .Bind(7, entry.FText);
}

// A transaction that rolls back unless committed, so a failed Flush leaves the file as it was.
class TTransaction {
  public:
    explicit TTransaction(sqlite3* db) : FDb(db) { Execute(db, "BEGIN IMMEDIATE"); }
    ~TTransaction() {
        if (!FDone) {
            sqlite3_exec(FDb, "ROLLBACK", nullptr, nullptr, nullptr);
        }
    }
    void Commit() {
        Execute(FDb, "COMMIT");
        FDone = true;
    }

  private:
    sqlite3* FDb;
    bool FDone = false;
};

}  // namespace

TSqliteStore::TSqliteStore(const TStoreOptions& options) : FOptions(options) {
    try {
        OpenFile();
        CheckOrCreateSchema();
    } catch (...) {
        sqlite3_close_v2(FDb);
        throw;
    }
}

TSqliteStore::~TSqliteStore() {
    sqlite3_close_v2(FDb);
}

std::string TSqliteStore::Where() const {
    return FOptions.FLocation;
}

void TSqliteStore::OpenFile() {
    struct stat info {};
    bool exists = stat(FOptions.FLocation.c_str(), &info) == 0;
    if (!exists && FOptions.FReadOnly) {
        throw EStoreError(EStoreFault::Unavailable, Where() + ": no store there");
    }
    if (exists && !S_ISREG(info.st_mode)) {
        throw EStoreError(EStoreFault::Refused, Where() + ": not a regular file; left untouched");
    }
    int flags = FOptions.FReadOnly ? SQLITE_OPEN_READONLY
                                   : SQLITE_OPEN_READWRITE | (exists ? 0 : SQLITE_OPEN_CREATE);
    int code =
        sqlite3_open_v2(FOptions.FLocation.c_str(), &FDb, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    CheckSqlite(FDb, code, Where());
    sqlite3_extended_result_codes(FDb, 1);
    sqlite3_busy_timeout(FDb, 5000);
}

void TSqliteStore::CheckOrCreateSchema() {
    // Everything is read before anything is written: a file that is not ours stays as it was.
    int64_t applicationId = 0;
    int64_t format = 0;
    int64_t objects = 0;
    try {
        TStatement id(FDb, "PRAGMA application_id");
        id.Step();
        applicationId = id.Int(0);
        TStatement version(FDb, "PRAGMA user_version");
        version.Step();
        format = version.Int(0);
        TStatement count(FDb, "SELECT count(*) FROM sqlite_master");
        count.Step();
        objects = count.Int(0);
    } catch (const EStoreError& error) {
        throw EStoreError(EStoreFault::Refused, Where() + ": not a history store, or damaged (" +
                                                    error.what() + "); left untouched");
    }
    bool empty = applicationId == 0 && objects == 0;
    if (!empty && applicationId != ApplicationId) {
        throw EStoreError(EStoreFault::Refused,
                          Where() + ": a database of another program; left untouched");
    }
    if (!empty && format > Format) {
        throw EStoreError(EStoreFault::Refused, Where() + ": written by a newer version (format " +
                                                    std::to_string(format) + "); left untouched");
    }
    if (empty && FOptions.FReadOnly) {
        throw EStoreError(EStoreFault::Unavailable, Where() + ": the store is empty");
    }
    if (!FOptions.FReadOnly) {
        // WAL lets readers (kvt history) work while the historian writes.
        Execute(FDb, "PRAGMA journal_mode=WAL");
        Execute(FDb, "PRAGMA synchronous=FULL");
        TTransaction transaction(FDb);
        if (empty) {
            Execute(FDb, Schema);
            Execute(FDb, "PRAGMA application_id=" + std::to_string(ApplicationId));
            Execute(FDb, "PRAGMA user_version=" + std::to_string(Format));
            TStatement(FDb, "INSERT OR IGNORE INTO meta(key, value) VALUES('plant', ?1)")
                .Bind(1, FOptions.FPlant)
                .Run();
        }
        transaction.Commit();
    }
    TStatement plant(FDb, "SELECT value FROM meta WHERE key = 'plant'");
    if (!plant.Step()) {
        throw EStoreError(EStoreFault::Refused, Where() + ": the store names no plant; damaged");
    }
    std::string stored = plant.Text(0);
    if (!FOptions.FPlant.empty() && stored != FOptions.FPlant) {
        throw EStoreError(EStoreFault::Refused, Where() + ": the store of plant \"" + stored +
                                                    "\", not of \"" + FOptions.FPlant +
                                                    "\"; left untouched");
    }
    FOptions.FPlant = stored;
}

std::optional<int64_t> TSqliteStore::ChannelId(const std::string& name) {
    TStatement select(FDb, "SELECT id FROM channel WHERE name = ?1");
    select.Bind(1, name);
    if (select.Step()) {
        return select.Int(0);
    }
    return std::nullopt;
}

TSqliteStore::TChannel& TSqliteStore::Channel(const std::string& name) {
    auto found = FChannels.find(name);
    if (found != FChannels.end()) {
        return found->second;
    }
    std::optional<int64_t> id = ChannelId(name);
    if (!id) {
        TStatement(FDb, "INSERT INTO channel(name) VALUES(?1)").Bind(1, name).Run();
        id = sqlite3_last_insert_rowid(FDb);
    }
    TChannel& channel = FChannels[name];
    channel.FId = *id;
    return channel;
}

void TSqliteStore::Append(const TSample& sample) {
    if (FPendingSamples >= FOptions.FPendingLimit) {
        if (FDroppedFromMs < 0) {
            FDroppedFromMs = sample.FTimeMs;
            if (FOptions.FLog) {
                FOptions.FLog(Where() +
                              ": cannot be written for too long; new samples are "
                              "dropped and become a gap");
            }
        }
        return;
    }
    ++FPendingSamples;
    TChannel& channel = Channel(sample.FVariable);
    int64_t timeMs = sample.FTimeMs;
    if (channel.FChunk) {
        timeMs = std::max(timeMs, channel.FChunk->LastMs());
    }
    if (!channel.FChunk || !channel.FChunk->Accepts(timeMs, sample.FValue)) {
        uint8_t decimals = TChunk::DecimalsOf(sample.FValue);
        if (channel.FChunk) {
            const TChunk& last = *channel.FChunk;
            bool forDecimals = timeMs - last.FirstMs() <= TChunk::MaxSpanMs &&
                               last.Data().size() < TChunk::MaxBytes;
            channel.FDecimalsHint = forDecimals ? std::max(last.Decimals(), decimals) : 0;
            channel.FClosed.emplace_back(channel.FChunkRow, last);
        }
        decimals = std::max(decimals, channel.FDecimalsHint);
        channel.FChunk.emplace(timeMs, decimals);
        channel.FChunkRow = 0;
    }
    channel.FChunk->Add(timeMs, sample.FValue);
    channel.FDirty = true;
    for (int64_t level : AggregateLevelsMs) {
        channel.FAggregates[{level, FloorTo(timeMs, level)}].Add(timeMs, sample.FValue);
    }
}

void TSqliteStore::BeginGap(int64_t fromMs, const std::string& reason) {
    FGapChanges.push_back({true, fromMs, reason});
}

void TSqliteStore::EndGap(int64_t toMs) {
    FGapChanges.push_back({false, toMs, ""});
}

void TSqliteStore::WritePending(int64_t& openGapRow) {
    TStatement insertChunk(FDb,
                           "INSERT INTO chunk(channel, first_ms, last_ms, count, data) "
                           "VALUES(?1, ?2, ?3, ?4, ?5)");
    TStatement updateChunk(FDb,
                           "UPDATE chunk SET last_ms = ?2, count = ?3, data = ?4 WHERE id = ?1");
    auto write = [&](int64_t& row, int64_t channel, const TChunk& chunk) {
        if (row) {
            updateChunk.Bind(1, row).Bind(2, chunk.LastMs()).Bind(3, int64_t(chunk.Count()));
            updateChunk.BindBlob(4, chunk.Data()).Run();
        } else {
            insertChunk.Bind(1, channel).Bind(2, chunk.FirstMs()).Bind(3, chunk.LastMs());
            insertChunk.Bind(4, int64_t(chunk.Count())).BindBlob(5, chunk.Data()).Run();
            row = sqlite3_last_insert_rowid(FDb);
        }
    };
    TStatement upsert(FDb,
                      "INSERT INTO aggregate(channel, level, start_ms, lo, hi, total, n, last, "
                      "first_ms, last_ms) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10) "
                      "ON CONFLICT(channel, level, start_ms) DO UPDATE SET "
                      "lo = min(lo, excluded.lo), hi = max(hi, excluded.hi), "
                      "total = total + excluded.total, n = n + excluded.n, "
                      "last = CASE WHEN excluded.last_ms >= last_ms THEN excluded.last "
                      "ELSE last END, first_ms = min(first_ms, excluded.first_ms), "
                      "last_ms = max(last_ms, excluded.last_ms)");
    for (auto& [name, channel] : FChannels) {
        for (auto& [row, chunk] : channel.FClosed) {
            int64_t closedRow = row;
            write(closedRow, channel.FId, chunk);
        }
        if (channel.FDirty) {
            // The run's row becomes known to the channel only after the commit.
            int64_t row = channel.FChunkRow;
            write(row, channel.FId, *channel.FChunk);
            if (!channel.FChunkRow) {
                channel.FChunkRow = -row;
            }
        }
        for (const auto& [key, a] : channel.FAggregates) {
            upsert.Bind(1, channel.FId).Bind(2, key.first).Bind(3, key.second);
            upsert.Bind(4, a.FMin).Bind(5, a.FMax).Bind(6, a.FSum).Bind(7, int64_t(a.FCount));
            upsert.Bind(8, a.FLast).Bind(9, a.FFirstMs).Bind(10, a.FLastMs).Run();
        }
    }
    for (const TGapChange& change : FGapChanges) {
        if (change.FBegin) {
            if (openGapRow) {
                continue;  // already in a gap: the first reason stands
            }
            TStatement(FDb, "INSERT INTO gap(from_ms, to_ms, reason) VALUES(?1, NULL, ?2)")
                .Bind(1, change.FTimeMs)
                .Bind(2, change.FReason)
                .Run();
            openGapRow = sqlite3_last_insert_rowid(FDb);
        } else if (openGapRow) {
            TStatement(FDb, "UPDATE gap SET to_ms = ?2 WHERE id = ?1")
                .Bind(1, openGapRow)
                .Bind(2, change.FTimeMs)
                .Run();
            openGapRow = 0;
        }
    }
}

void TSqliteStore::Flush(int64_t nowMs) {
    int64_t openGapRow = FOpenGapRow;
    try {
        TTransaction transaction(FDb);
        WritePending(openGapRow);
        if (FDroppedFromMs >= 0) {
            TStatement(FDb, "INSERT INTO gap(from_ms, to_ms, reason) VALUES(?1, ?2, ?3)")
                .Bind(1, FDroppedFromMs)
                .Bind(2, std::max(FDroppedFromMs, nowMs))
                .Bind(3, std::string_view("store unwritable"))
                .Run();
        }
        TStatement(FDb, "INSERT OR REPLACE INTO meta(key, value) VALUES('alive_ms', ?1)")
            .Bind(1, std::to_string(nowMs))
            .Run();
        transaction.Commit();
    } catch (...) {
        // Rows inserted by the rolled back transaction do not exist: forget their ids.
        for (auto& [name, channel] : FChannels) {
            if (channel.FChunkRow < 0) {
                channel.FChunkRow = 0;
            }
        }
        throw;
    }
    FOpenGapRow = openGapRow;
    FGapChanges.clear();
    FPendingSamples = 0;
    FDroppedFromMs = -1;
    for (auto& [name, channel] : FChannels) {
        if (channel.FDirty && channel.FChunkRow < 0) {
            channel.FChunkRow = -channel.FChunkRow;
        }
        channel.FDirty = false;
        channel.FClosed.clear();
        channel.FAggregates.clear();
    }
}

void TSqliteStore::ResumeRecording(int64_t nowMs, const std::string& reason) {
    TTransaction transaction(FDb);
    TStatement open(FDb, "SELECT id FROM gap WHERE to_ms IS NULL ORDER BY from_ms");
    bool closed = false;
    while (open.Step()) {
        TStatement(FDb, "UPDATE gap SET to_ms = max(from_ms, ?2) WHERE id = ?1")
            .Bind(1, open.Int(0))
            .Bind(2, nowMs)
            .Run();
        closed = true;
    }
    TStatement alive(FDb, "SELECT value FROM meta WHERE key = 'alive_ms'");
    if (!closed && alive.Step()) {
        int64_t aliveMs = std::stoll(alive.Text(0));
        if (aliveMs < nowMs) {
            TStatement(FDb, "INSERT INTO gap(from_ms, to_ms, reason) VALUES(?1, ?2, ?3)")
                .Bind(1, aliveMs)
                .Bind(2, nowMs)
                .Bind(3, reason)
                .Run();
        }
    }
    transaction.Commit();
}

void TSqliteStore::AppendJournal(const TJournalEntry& entry) {
    TStatement insert(FDb, InsertJournal);
    BindJournal(insert, entry, FOptions.FPlant).Run();
}

void TSqliteStore::AppendJournalBatch(const std::vector<TJournalEntry>& entries) {
    if (entries.empty()) {
        return;
    }
    // One commit, so one sync of the file, for the whole batch.
    TTransaction transaction(FDb);
    TStatement insert(FDb, InsertJournal);
    for (const TJournalEntry& entry : entries) {
        BindJournal(insert, entry, FOptions.FPlant).Run();
    }
    transaction.Commit();
}

std::vector<TJournalEntry> TSqliteStore::ReadJournal(const TJournalRange& range) {
    std::string sql =
        "SELECT seq, time_ms, plant, kind, subject, value, login, text FROM journal "
        "WHERE time_ms >= ?1 AND time_ms < ?2 AND (?3 = '' OR subject = ?3) ORDER BY ";
    sql += range.FNewestFirst ? "time_ms DESC, seq DESC" : "time_ms, seq";
    sql += " LIMIT ?4";
    TStatement select(FDb, sql);
    select.Bind(1, range.FFromMs).Bind(2, range.FToMs).Bind(3, range.FSubject);
    select.Bind(4, int64_t(range.FLimit));
    std::vector<TJournalEntry> entries;
    while (select.Step()) {
        TJournalEntry entry;
        entry.FSequence = select.Int(0);
        entry.FTimeMs = select.Int(1);
        entry.FPlant = select.Text(2);
        entry.FKind = select.Text(3);
        entry.FSubject = select.Text(4);
        entry.FValue = select.Text(5);
        entry.FLogin = select.Text(6);
        entry.FText = select.Text(7);
        entries.push_back(std::move(entry));
    }
    return entries;
}

THistoryAnswer TSqliteStore::Query(const THistoryQuery& query) {
    TQueryPlan plan(query);
    std::vector<int64_t> ids;
    for (const std::string& name : query.FVariables) {
        std::optional<int64_t> id = ChannelId(name);
        if (!id) {
            throw EStoreError(EStoreFault::BadRequest, "unknown variable " + name);
        }
        ids.push_back(*id);
    }
    THistoryAnswer answer;
    answer.FBucketMs = plan.BucketMs();
    TStatement gaps(FDb,
                    "SELECT from_ms, to_ms, reason FROM gap WHERE from_ms < ?2 AND "
                    "(to_ms IS NULL OR to_ms > ?1) ORDER BY from_ms");
    gaps.Bind(1, query.FFromMs).Bind(2, query.FToMs);
    while (gaps.Step()) {
        answer.FGaps.push_back({gaps.Int(0), gaps.IsNull(1) ? 0 : gaps.Int(1), gaps.Text(2)});
    }
    TStatement chunks(FDb,
                      "SELECT first_ms, data FROM chunk WHERE channel = ?1 AND first_ms >= ?2 "
                      "AND first_ms < ?3 AND last_ms >= ?4 ORDER BY first_ms");
    TStatement aggregates(FDb,
                          "SELECT start_ms, lo, hi, total, n, last, first_ms, last_ms "
                          "FROM aggregate WHERE channel = ?1 AND level = ?2 AND start_ms >= ?3 "
                          "AND start_ms < ?4");
    for (size_t i = 0; i < ids.size(); ++i) {
        if (plan.LevelMs()) {
            aggregates.Bind(1, ids[i]).Bind(2, plan.LevelMs()).Bind(3, plan.StartMs());
            aggregates.Bind(4, plan.EndMs());
            while (aggregates.Step()) {
                TAggregate a;
                a.FMin = aggregates.Real(1);
                a.FMax = aggregates.Real(2);
                a.FSum = aggregates.Real(3);
                a.FCount = uint32_t(aggregates.Int(4));
                a.FLast = aggregates.Real(5);
                a.FFirstMs = aggregates.Int(6);
                a.FLastMs = aggregates.Int(7);
                plan.AddAggregate(aggregates.Int(0), a);
            }
            aggregates.Reset();
        } else {
            // A run spans at most MaxSpanMs, so runs that start earlier cannot reach the range.
            chunks.Bind(1, ids[i]).Bind(2, query.FFromMs - TChunk::MaxSpanMs);
            chunks.Bind(3, query.FToMs).Bind(4, query.FFromMs);
            while (chunks.Step()) {
                bool whole = TChunk::Decode(chunks.Blob(1), chunks.Int(0),
                                            [&](int64_t t, double v) { plan.AddSample(t, v); });
                if (!whole) {
                    throw EStoreError(EStoreFault::Refused,
                                      Where() + ": a damaged run of " + query.FVariables[i]);
                }
            }
            chunks.Reset();
        }
        answer.FSeries.push_back({query.FVariables[i], plan.TakeBuckets(answer.FGaps)});
    }
    return answer;
}

std::vector<std::string> TSqliteStore::Variables() {
    TStatement select(FDb, "SELECT name FROM channel ORDER BY name");
    std::vector<std::string> names;
    while (select.Step()) {
        names.push_back(select.Text(0));
    }
    return names;
}

void TSqliteStore::Retain(const TRetention& retention, int64_t nowMs) {
    TTransaction transaction(FDb);
    if (retention.FRawMs > 0) {
        TStatement(FDb, "DELETE FROM chunk WHERE last_ms < ?1")
            .Bind(1, nowMs - retention.FRawMs)
            .Run();
    }
    if (retention.FAggregateMs > 0) {
        TStatement(FDb, "DELETE FROM aggregate WHERE start_ms + level <= ?1")
            .Bind(1, nowMs - retention.FAggregateMs)
            .Run();
    }
    if (retention.FRawMs > 0 && retention.FAggregateMs > 0) {
        // A gap is kept while any data it separates is kept.
        TStatement(FDb, "DELETE FROM gap WHERE to_ms IS NOT NULL AND to_ms < ?1")
            .Bind(1, nowMs - std::max(retention.FRawMs, retention.FAggregateMs))
            .Run();
    }
    if (retention.FJournalMs > 0) {
        TStatement(FDb, "DELETE FROM journal WHERE time_ms < ?1")
            .Bind(1, nowMs - retention.FJournalMs)
            .Run();
    }
    transaction.Commit();
}

}  // namespace store
