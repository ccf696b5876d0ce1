#include "TPostgresStore.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <regex>
#include <tuple>

#include "TAggregate.h"
#include "TQueryPlan.h"

namespace store {

namespace {

constexpr int64_t DayMs = 24 * 3600 * 1000LL;
// Serialises schema and partition changes between the writers of all plants.
constexpr const char* SchemaLock = "SELECT pg_advisory_xact_lock(7308609)";

constexpr const char* Schema = R"(
CREATE TABLE IF NOT EXISTS kvthist_plant(id serial PRIMARY KEY, name text NOT NULL UNIQUE,
  alive_ms bigint);
CREATE TABLE IF NOT EXISTS kvthist_applied(plant int NOT NULL, queue bigint NOT NULL,
  batch bigint NOT NULL, PRIMARY KEY(plant, queue));
CREATE TABLE IF NOT EXISTS kvthist_channel(id serial PRIMARY KEY, plant int NOT NULL,
  name text NOT NULL, UNIQUE(plant, name));
CREATE TABLE IF NOT EXISTS kvthist_sample(plant int NOT NULL, channel int NOT NULL,
  t_ms bigint NOT NULL, value double precision NOT NULL) PARTITION BY LIST (plant);
CREATE INDEX IF NOT EXISTS kvthist_sample_time ON kvthist_sample(channel, t_ms);
CREATE TABLE IF NOT EXISTS kvthist_aggregate(plant int NOT NULL, channel int NOT NULL,
  level int NOT NULL, start_ms bigint NOT NULL, lo double precision NOT NULL,
  hi double precision NOT NULL, total double precision NOT NULL, n int NOT NULL,
  last double precision NOT NULL, first_ms bigint NOT NULL, last_ms bigint NOT NULL,
  PRIMARY KEY(plant, channel, level, start_ms)) PARTITION BY LIST (plant);
CREATE TABLE IF NOT EXISTS kvthist_gap(id bigserial PRIMARY KEY, plant int NOT NULL,
  from_ms bigint NOT NULL, to_ms bigint, reason text NOT NULL);
CREATE INDEX IF NOT EXISTS kvthist_gap_time ON kvthist_gap(plant, from_ms);
CREATE TABLE IF NOT EXISTS journal(seq bigserial PRIMARY KEY, time_ms bigint NOT NULL,
  plant text NOT NULL, kind text NOT NULL, subject text NOT NULL, value text NOT NULL,
  login text NOT NULL, text text NOT NULL);
CREATE INDEX IF NOT EXISTS journal_time ON journal(plant, time_ms);
)";

// What a queued batch holds, in order.
enum class TEntry : uint8_t { Sample = 1, GapBegin = 2, GapEnd = 3, Journal = 4, Resume = 5 };

void Put(std::string& out, uint64_t value) {
    for (int i = 0; i < 8; ++i) {
        out += char(value >> (8 * i));
    }
}

void Put(std::string& out, const std::string& text) {
    Put(out, uint64_t(text.size()));
    out += text;
}

void PutReal(std::string& out, double value) {
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    Put(out, bits);
}

// Reads a batch back; a record that does not parse is damage and ends the reading.
class TReader {
  public:
    explicit TReader(const std::string& data) : FData(data) {}
    bool Done() const { return FAt >= FData.size(); }
    uint64_t U64() {
        Need(8);
        uint64_t value = 0;
        for (int i = 0; i < 8; ++i) {
            value |= uint64_t(static_cast<unsigned char>(FData[FAt + size_t(i)])) << (8 * i);
        }
        FAt += 8;
        return value;
    }
    int64_t I64() { return int64_t(U64()); }
    double Real() {
        uint64_t bits = U64();
        double value = 0;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    std::string Text() {
        uint64_t size = U64();
        Need(size);
        std::string text = FData.substr(FAt, size_t(size));
        FAt += size_t(size);
        return text;
    }
    uint8_t Byte() {
        Need(1);
        return static_cast<uint8_t>(FData[FAt++]);
    }

  private:
    void Need(uint64_t size) const {
        if (FData.size() - FAt < size) {
            throw EStoreError(EStoreFault::Refused, "a damaged batch in the queue");
        }
    }
    const std::string& FData;
    size_t FAt = 0;
};

std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// A PostgreSQL array literal of numbers, passed as one bound parameter.
template <typename T, typename F>
std::string ArrayOf(const std::vector<T>& values, F text) {
    std::string out = "{";
    for (size_t i = 0; i < values.size(); ++i) {
        if (i) {
            out += ',';
        }
        out += text(values[i]);
    }
    return out + "}";
}

std::string Str(int64_t value) {
    return std::to_string(value);
}

}  // namespace

TPostgresStore::TPostgresStore(const TStoreOptions& options) : FOptions(options) {
    if (FOptions.FPlant.empty()) {
        throw EStoreError(EStoreFault::BadRequest,
                          Shown(FOptions.FLocation) + ": a shared database needs a plant id");
    }
    if (FOptions.FReadOnly) {
        Open(FRead, false);
        return;
    }
    if (FOptions.FQueuePath.empty()) {
        throw EStoreError(EStoreFault::BadRequest,
                          Shown(FOptions.FLocation) + ": writing needs a local queue file");
    }
    FQueue = std::make_unique<TForwardQueue>(FOptions.FQueuePath, FOptions.FQueueLimitBytes);
    FSender = std::thread([this] { Send(); });
}

TPostgresStore::~TPostgresStore() {
    if (FSender.joinable()) {
        Drain();
        {
            std::lock_guard lock(FMutex);
            FStop = true;
        }
        FWake.notify_all();
        FSender.join();
    }
}

void TPostgresStore::Log(const std::string& line) const {
    if (FOptions.FLog) {
        FOptions.FLog(line);
    }
}

void TPostgresStore::Open(TLink& link, bool write) {
    link.Reset();
    link.FConn = std::make_unique<TPgConnection>(FOptions.FLocation);
    TPgConnection& conn = *link.FConn;
    if (!write) {
        // A reader changes nothing, so SELECT is all it needs on the server.
        TPgResult plant =
            conn.Exec("SELECT id FROM kvthist_plant WHERE name = $1", {FOptions.FPlant});
        if (plant.Rows() == 0) {
            link.Reset();
            throw EStoreError(EStoreFault::Unavailable, Shown(FOptions.FLocation) +
                                                            ": no plant \"" + FOptions.FPlant +
                                                            "\" in this database");
        }
        FPlantId = plant.Int(0, 0);
        return;
    }
    conn.Exec("BEGIN");
    conn.Exec(SchemaLock);
    conn.Script(Schema);
    conn.Exec("INSERT INTO kvthist_plant(name) VALUES($1) ON CONFLICT(name) DO NOTHING",
              {FOptions.FPlant});
    int64_t id =
        conn.Exec("SELECT id FROM kvthist_plant WHERE name = $1", {FOptions.FPlant}).Int(0, 0);
    // The plant's own partitions, so its data can be dropped without touching another plant's.
    for (const char* table : {"kvthist_sample", "kvthist_aggregate"}) {
        std::string timeColumn = std::strcmp(table, "kvthist_sample") == 0 ? "t_ms" : "start_ms";
        conn.Exec(std::string("CREATE TABLE IF NOT EXISTS ") + table + "_p" + Str(id) +
                  " PARTITION OF " + table + " FOR VALUES IN (" + Str(id) +
                  ") PARTITION BY RANGE (" + timeColumn + ")");
    }
    conn.Exec("COMMIT");
    FPlantId = id;
}

TPostgresStore::TLink& TPostgresStore::Reader() {
    if (!FRead.FConn || !FRead.FConn->Alive()) {
        Open(FRead, false);
    }
    return FRead;
}

int64_t TPostgresStore::ChannelId(TLink& link, const std::string& name, bool create) {
    auto found = link.FChannels.find(name);
    if (found != link.FChannels.end()) {
        return found->second;
    }
    const std::string plant = Str(FPlantId.load());
    if (create) {
        link.FConn->Exec(
            "INSERT INTO kvthist_channel(plant, name) VALUES($1, $2) ON CONFLICT DO NOTHING",
            {plant, name});
    }
    TPgResult id = link.FConn->Exec("SELECT id FROM kvthist_channel WHERE plant = $1 AND name = $2",
                                    {plant, name});
    if (id.Rows() == 0) {
        return -1;
    }
    return link.FChannels[name] = id.Int(0, 0);
}

void TPostgresStore::EnsurePartition(TLink& link, const std::string& table, int64_t days,
                                     int64_t timeMs) {
    int64_t day = timeMs >= 0 ? timeMs / DayMs : (timeMs - DayMs + 1) / DayMs;
    int64_t first = day >= 0 ? day / days * days : (day - days + 1) / days * days;
    const std::string plant = Str(FPlantId.load());
    // Names are made of numbers only; nothing from outside becomes SQL text.
    std::string name = table + "_p" + plant + "_" + (first < 0 ? "m" + Str(-first) : Str(first));
    if (link.FPartitions.contains(name)) {
        return;
    }
    link.FConn->Exec(SchemaLock);
    link.FConn->Exec("CREATE TABLE IF NOT EXISTS " + name + " PARTITION OF " + table + "_p" +
                     plant + " FOR VALUES FROM (" + Str(first * DayMs) + ") TO (" +
                     Str((first + days) * DayMs) + ")");
    link.FPartitions.insert(name);
}

void TPostgresStore::Append(const TSample& sample) {
    FEntries += char(TEntry::Sample);
    Put(FEntries, sample.FVariable);
    Put(FEntries, uint64_t(sample.FTimeMs));
    PutReal(FEntries, sample.FValue);
    ++FEntryCount;
}

void TPostgresStore::BeginGap(int64_t fromMs, const std::string& reason) {
    FEntries += char(TEntry::GapBegin);
    Put(FEntries, uint64_t(fromMs));
    Put(FEntries, reason);
    ++FEntryCount;
}

void TPostgresStore::EndGap(int64_t toMs) {
    FEntries += char(TEntry::GapEnd);
    Put(FEntries, uint64_t(toMs));
    ++FEntryCount;
}

bool TPostgresStore::AppendRecord(const std::string& record) {
    std::lock_guard lock(FMutex);
    std::string numbered;
    Put(numbered, FQueue->NextSequence());
    numbered += record;
    if (!FQueue->Append(numbered)) {
        return false;
    }
    FWake.notify_all();
    return true;
}

void TPostgresStore::Enqueue(std::string entries, uint32_t count, int64_t nowMs) {
    if (FDroppedFromMs >= 0) {
        // What was dropped is a gap, told before what follows it.
        std::string gap;
        gap += char(TEntry::GapBegin);
        Put(gap, uint64_t(FDroppedFromMs));
        Put(gap, std::string("store queue full"));
        gap += char(TEntry::GapEnd);
        Put(gap, uint64_t(nowMs));
        entries = gap + entries;
        count += 2;
    }
    std::string record;
    Put(record, uint64_t(nowMs));
    Put(record, uint64_t(count));
    record += entries;
    if (AppendRecord(record)) {
        if (FDroppedFromMs >= 0) {
            Log(FOptions.FQueuePath + ": room in the queue again; the time since " +
                std::to_string(FDroppedFromMs) + " is a gap");
        }
        FDroppedFromMs = -1;
        return;
    }
    if (FDroppedFromMs < 0) {
        FDroppedFromMs = nowMs;
        Log(FOptions.FQueuePath + ": the queue is full (" + std::to_string(QueuedBytes()) +
            " bytes) while the server is away; new samples are dropped and become a gap");
    }
}

void TPostgresStore::Flush(int64_t nowMs) {
    if (!FQueue) {
        throw EStoreError(EStoreFault::BadRequest, "the store is open only to read");
    }
    std::string entries = std::move(FEntries);
    uint32_t count = FEntryCount;
    FEntries.clear();
    FEntryCount = 0;
    Enqueue(std::move(entries), count, nowMs);
}

void TPostgresStore::ResumeRecording(int64_t nowMs, const std::string& reason) {
    if (!FQueue) {
        throw EStoreError(EStoreFault::BadRequest, "the store is open only to read");
    }
    std::string entry;
    entry += char(TEntry::Resume);
    Put(entry, uint64_t(nowMs));
    Put(entry, reason);
    Enqueue(entry, 1, 0);
}

void TPostgresStore::AppendJournal(const TJournalEntry& journal) {
    AppendJournalBatch({journal});
}

void TPostgresStore::AppendJournalBatch(const std::vector<TJournalEntry>& entries) {
    if (!FQueue) {
        throw EStoreError(EStoreFault::BadRequest, "the store is open only to read");
    }
    if (entries.empty()) {
        return;
    }
    // One queued batch: one sync of the queue file, and one transaction on the server.
    std::string record;
    Put(record, uint64_t(0));
    Put(record, uint64_t(entries.size()));
    for (const TJournalEntry& journal : entries) {
        record += char(TEntry::Journal);
        Put(record, uint64_t(journal.FTimeMs));
        for (const std::string* text : {&journal.FKind, &journal.FSubject, &journal.FValue,
                                        &journal.FLogin, &journal.FText}) {
            Put(record, *text);
        }
    }
    // A journal line is never dropped: when the queue is full, the caller hears it.
    if (!AppendRecord(record)) {
        throw EStoreError(EStoreFault::Unavailable,
                          FOptions.FQueuePath + ": the queue is full while the server is away");
    }
}

uint64_t TPostgresStore::QueuedBytes() {
    if (!FQueue) {
        return 0;
    }
    std::lock_guard lock(FMutex);
    return FQueue->Bytes();
}

bool TPostgresStore::Drain(std::chrono::milliseconds limit) {
    if (!FQueue) {
        return true;
    }
    std::unique_lock lock(FMutex);
    FWake.notify_all();
    return FSent.wait_for(lock, limit, [this] { return FQueue->Empty() && !FBusy; });
}

void TPostgresStore::Send() {
    std::unique_lock lock(FMutex);
    while (!FStop) {
        if (FQueue->Empty()) {
            FSent.notify_all();
            FWake.wait(lock, [this] { return FStop || !FQueue->Empty(); });
            continue;
        }
        std::vector<std::string> records = FQueue->Peek(64);
        FBusy = true;
        lock.unlock();
        size_t applied = 0;
        std::string failure;
        bool damaged = false;
        try {
            if (!FSend.FConn || !FSend.FConn->Alive()) {
                Open(FSend, true);
                FPause = std::chrono::milliseconds(1000);
                if (FAwayLogged) {
                    Log(Shown(FOptions.FLocation) +
                        ": the server answers again; sending the queue");
                }
                FAwayLogged = false;
            }
            for (const std::string& record : records) {
                Apply(record);
                ++applied;
            }
        } catch (const EStoreError& error) {
            failure = error.what();
            damaged = error.Fault() == EStoreFault::Refused;
        }
        lock.lock();
        FBusy = false;
        if (damaged) {
            // A batch that cannot be read would stop the queue for ever: it is passed over.
            FQueue->Taken(applied);
            FQueue->Peek(1);
            FQueue->Taken(1);
            lock.unlock();
            Log(FOptions.FQueuePath + ": " + failure + "; passed over");
            lock.lock();
            continue;
        }
        FQueue->Taken(applied);
        if (failure.empty()) {
            continue;
        }
        lock.unlock();
        if (!FAwayLogged) {
            Log(failure + "; queueing in " + FOptions.FQueuePath);
            FAwayLogged = true;
        }
        FSend.Reset();
        lock.lock();
        FSent.notify_all();
        FWake.wait_for(lock, FPause, [this] { return FStop; });
        FPause = std::min(FPause * 2, std::chrono::milliseconds(30000));
    }
}

void TPostgresStore::Apply(const std::string& record) {
    TReader in(record);
    uint64_t sequence = in.U64();
    int64_t nowMs = in.I64();
    uint64_t count = in.U64();
    const std::string plant = Str(FPlantId.load());
    const std::string queue = std::to_string(int64_t(FQueue->Id()));
    FSend.FConn->Exec("BEGIN");
    try {
        TPgResult done = FSend.FConn->Exec(
            "SELECT batch FROM kvthist_applied WHERE plant = $1 AND queue = $2 FOR UPDATE",
            {plant, queue});
        if (done.Rows() > 0 && uint64_t(done.Int(0, 0)) >= sequence) {
            FSend.FConn->Exec("ROLLBACK");
            return;
        }
        std::vector<int64_t> channels, times;
        std::vector<double> values;
        std::map<std::tuple<int64_t, int64_t, int64_t>, TAggregate> aggregates;
        for (uint64_t i = 0; i < count; ++i) {
            switch (TEntry(in.Byte())) {
                case TEntry::Sample: {
                    std::string name = in.Text();
                    int64_t t = in.I64();
                    double v = in.Real();
                    int64_t channel = ChannelId(FSend, name, true);
                    EnsurePartition(FSend, "kvthist_sample", RawPartitionDays, t);
                    channels.push_back(channel);
                    times.push_back(t);
                    values.push_back(v);
                    for (int64_t level : AggregateLevelsMs) {
                        int64_t start =
                            t >= 0 ? t / level * level : (t - level + 1) / level * level;
                        aggregates[{channel, level, start}].Add(t, v);
                    }
                    break;
                }
                case TEntry::GapBegin: {
                    int64_t from = in.I64();
                    std::string reason = in.Text();
                    FSend.FConn->Exec(
                        "INSERT INTO kvthist_gap(plant, from_ms, to_ms, reason) SELECT $1, $2, "
                        "NULL, $3 WHERE NOT EXISTS (SELECT 1 FROM kvthist_gap WHERE plant = $1 "
                        "AND to_ms IS NULL)",
                        {plant, Str(from), reason});
                    break;
                }
                case TEntry::GapEnd:
                    FSend.FConn->Exec(
                        "UPDATE kvthist_gap SET to_ms = greatest(from_ms, $2) WHERE plant = $1 "
                        "AND to_ms IS NULL",
                        {plant, Str(in.I64())});
                    break;
                case TEntry::Journal: {
                    int64_t t = in.I64();
                    std::string kind = in.Text(), subject = in.Text(), value = in.Text(),
                                login = in.Text(), text = in.Text();
                    FSend.FConn->Exec(
                        "INSERT INTO journal(time_ms, plant, kind, subject, value, login, text) "
                        "VALUES($1, $2, $3, $4, $5, $6, $7)",
                        {Str(t), FOptions.FPlant, kind, subject, value, login, text});
                    break;
                }
                case TEntry::Resume: {
                    int64_t at = in.I64();
                    std::string reason = in.Text();
                    TPgResult closed = FSend.FConn->Exec(
                        "UPDATE kvthist_gap SET to_ms = greatest(from_ms, $2) WHERE plant = $1 "
                        "AND to_ms IS NULL RETURNING id",
                        {plant, Str(at)});
                    if (closed.Rows() == 0) {
                        FSend.FConn->Exec(
                            "INSERT INTO kvthist_gap(plant, from_ms, to_ms, reason) SELECT $1, "
                            "alive_ms, $2, $3 FROM kvthist_plant WHERE id = $1 AND alive_ms < $2",
                            {plant, Str(at), reason});
                    }
                    break;
                }
                default:
                    throw EStoreError(EStoreFault::Refused, "a damaged batch in the queue");
            }
        }
        if (!channels.empty()) {
            FSend.FConn->Exec(
                "INSERT INTO kvthist_sample(plant, channel, t_ms, value) SELECT $1, c, t, v "
                "FROM unnest($2::int[], $3::bigint[], $4::float8[]) AS s(c, t, v)",
                {plant, ArrayOf(channels, Str), ArrayOf(times, Str), ArrayOf(values, Number)});
            std::vector<int64_t> aChannel, aLevel, aStart, aCount, aFirst, aLast;
            std::vector<double> aMin, aMax, aSum, aValue;
            for (const auto& [key, a] : aggregates) {
                EnsurePartition(FSend, "kvthist_aggregate", AggregatePartitionDays,
                                std::get<2>(key));
                aChannel.push_back(std::get<0>(key));
                aLevel.push_back(std::get<1>(key));
                aStart.push_back(std::get<2>(key));
                aMin.push_back(a.FMin);
                aMax.push_back(a.FMax);
                aSum.push_back(a.FSum);
                aCount.push_back(a.FCount);
                aValue.push_back(a.FLast);
                aFirst.push_back(a.FFirstMs);
                aLast.push_back(a.FLastMs);
            }
            FSend.FConn->Exec(
                "INSERT INTO kvthist_aggregate AS a(plant, channel, level, start_ms, lo, hi, "
                "total, n, last, first_ms, last_ms) SELECT $1, * FROM unnest($2::int[], "
                "$3::int[], $4::bigint[], $5::float8[], $6::float8[], $7::float8[], $8::int[], "
                "$9::float8[], $10::bigint[], $11::bigint[]) ON CONFLICT (plant, channel, level, "
                "start_ms) DO UPDATE SET lo = least(a.lo, excluded.lo), hi = greatest(a.hi, "
                "excluded.hi), total = a.total + excluded.total, n = a.n + excluded.n, last = "
                "CASE WHEN excluded.last_ms >= a.last_ms THEN excluded.last ELSE a.last END, "
                "first_ms = least(a.first_ms, excluded.first_ms), last_ms = greatest(a.last_ms, "
                "excluded.last_ms)",
                {plant, ArrayOf(aChannel, Str), ArrayOf(aLevel, Str), ArrayOf(aStart, Str),
                 ArrayOf(aMin, Number), ArrayOf(aMax, Number), ArrayOf(aSum, Number),
                 ArrayOf(aCount, Str), ArrayOf(aValue, Number), ArrayOf(aFirst, Str),
                 ArrayOf(aLast, Str)});
        }
        if (nowMs > 0) {
            FSend.FConn->Exec(
                "UPDATE kvthist_plant SET alive_ms = greatest(coalesce(alive_ms, 0), $2) "
                "WHERE id = $1",
                {plant, Str(nowMs)});
        }
        FSend.FConn->Exec(
            "INSERT INTO kvthist_applied(plant, queue, batch) VALUES($1, $2, $3) ON CONFLICT "
            "(plant, queue) DO UPDATE SET batch = excluded.batch",
            {plant, queue, Str(int64_t(sequence))});
        FSend.FConn->Exec("COMMIT");
    } catch (...) {
        if (FSend.FConn && FSend.FConn->Alive()) {
            try {
                FSend.FConn->Exec("ROLLBACK");
            } catch (const EStoreError&) {
            }
        }
        // Partitions and channels made in the rolled back transaction do not exist.
        FSend.FPartitions.clear();
        FSend.FChannels.clear();
        throw;
    }
}

std::vector<TJournalEntry> TPostgresStore::ReadJournal(const TJournalRange& range) {
    Drain();  // what this writer journaled is read back
    std::string sql =
        "SELECT seq, time_ms, plant, kind, subject, value, login, text FROM journal WHERE plant "
        "= $1 AND time_ms >= $2 AND time_ms < $3 AND ($4 = '' OR subject = $4) ORDER BY ";
    sql += range.FNewestFirst ? "time_ms DESC, seq DESC" : "time_ms, seq";
    sql += " LIMIT $5";
    TPgResult rows = Reader().FConn->Exec(
        sql,
        {FOptions.FPlant, Str(range.FFromMs), Str(range.FToMs), range.FSubject, Str(range.FLimit)});
    std::vector<TJournalEntry> entries;
    for (int i = 0; i < rows.Rows(); ++i) {
        TJournalEntry entry;
        entry.FSequence = rows.Int(i, 0);
        entry.FTimeMs = rows.Int(i, 1);
        entry.FPlant = rows.Text(i, 2);
        entry.FKind = rows.Text(i, 3);
        entry.FSubject = rows.Text(i, 4);
        entry.FValue = rows.Text(i, 5);
        entry.FLogin = rows.Text(i, 6);
        entry.FText = rows.Text(i, 7);
        entries.push_back(std::move(entry));
    }
    return entries;
}

THistoryAnswer TPostgresStore::Query(const THistoryQuery& query) {
    TQueryPlan plan(query);
    TLink& link = Reader();
    TPgConnection& server = *link.FConn;
    const std::string plant = Str(FPlantId.load());
    std::vector<int64_t> ids;
    for (const std::string& name : query.FVariables) {
        int64_t id = ChannelId(link, name, false);
        if (id < 0) {
            throw EStoreError(EStoreFault::BadRequest, "unknown variable " + name);
        }
        ids.push_back(id);
    }
    THistoryAnswer answer;
    answer.FBucketMs = plan.BucketMs();
    TPgResult gaps = server.Exec(
        "SELECT from_ms, to_ms, reason FROM kvthist_gap WHERE plant = $1 AND from_ms < $3 AND "
        "(to_ms IS NULL OR to_ms > $2) ORDER BY from_ms",
        {plant, Str(query.FFromMs), Str(query.FToMs)});
    for (int i = 0; i < gaps.Rows(); ++i) {
        answer.FGaps.push_back(
            {gaps.Int(i, 0), gaps.IsNull(i, 1) ? 0 : gaps.Int(i, 1), gaps.Text(i, 2)});
    }
    for (size_t i = 0; i < ids.size(); ++i) {
        if (plan.LevelMs()) {
            TPgResult rows = server.Exec(
                "SELECT start_ms, lo, hi, total, n, last, first_ms, last_ms FROM "
                "kvthist_aggregate WHERE plant = $1 AND channel = $2 AND level = $3 AND "
                "start_ms >= $4 AND start_ms < $5",
                {plant, Str(ids[i]), Str(plan.LevelMs()), Str(plan.StartMs()), Str(plan.EndMs())});
            for (int r = 0; r < rows.Rows(); ++r) {
                TAggregate a;
                a.FMin = rows.Real(r, 1);
                a.FMax = rows.Real(r, 2);
                a.FSum = rows.Real(r, 3);
                a.FCount = uint32_t(rows.Int(r, 4));
                a.FLast = rows.Real(r, 5);
                a.FFirstMs = rows.Int(r, 6);
                a.FLastMs = rows.Int(r, 7);
                plan.AddAggregate(rows.Int(r, 0), a);
            }
        } else {
            TPgResult rows = server.Exec(
                "SELECT t_ms, value FROM kvthist_sample WHERE plant = $1 AND channel = $2 AND "
                "t_ms >= $3 AND t_ms < $4 ORDER BY t_ms",
                {plant, Str(ids[i]), Str(query.FFromMs), Str(query.FToMs)});
            for (int r = 0; r < rows.Rows(); ++r) {
                plan.AddSample(rows.Int(r, 0), rows.Real(r, 1));
            }
        }
        answer.FSeries.push_back({query.FVariables[i], plan.TakeBuckets(answer.FGaps)});
    }
    return answer;
}

std::vector<std::string> TPostgresStore::Variables() {
    TPgResult rows = Reader().FConn->Exec(
        "SELECT name FROM kvthist_channel WHERE plant = $1 ORDER BY name", {Str(FPlantId.load())});
    std::vector<std::string> names;
    for (int i = 0; i < rows.Rows(); ++i) {
        names.push_back(rows.Text(i, 0));
    }
    return names;
}

void TPostgresStore::Retain(const TRetention& retention, int64_t nowMs) {
    TPgConnection& server = *Reader().FConn;
    const std::string plant = Str(FPlantId.load());
    struct TKind {
        const char* FTable;
        int64_t FDays;
        int64_t FKeepMs;
    } kinds[] = {{"kvthist_sample", RawPartitionDays, retention.FRawMs},
                 {"kvthist_aggregate", AggregatePartitionDays, retention.FAggregateMs}};
    for (const TKind& kind : kinds) {
        if (kind.FKeepMs <= 0) {
            continue;
        }
        std::string parent = std::string(kind.FTable) + "_p" + plant;
        TPgResult children = server.Exec(
            "SELECT c.relname FROM pg_inherits i JOIN pg_class c ON c.oid = i.inhrelid "
            "JOIN pg_class p ON p.oid = i.inhparent WHERE p.relname = $1",
            {parent});
        // Only names of the form this store makes are ever dropped.
        const std::regex form(parent + "_(m?)([0-9]+)");
        for (int i = 0; i < children.Rows(); ++i) {
            std::string name = children.Text(i, 0);
            std::smatch match;
            if (!std::regex_match(name, match, form)) {
                continue;
            }
            int64_t first = std::stoll(match[2]) * (match[1].length() ? -1 : 1);
            if ((first + kind.FDays) * DayMs <= nowMs - kind.FKeepMs) {
                server.Exec("DROP TABLE IF EXISTS " + name);
            }
        }
    }
    if (retention.FRawMs > 0 && retention.FAggregateMs > 0) {
        server.Exec("DELETE FROM kvthist_gap WHERE plant = $1 AND to_ms < $2",
                    {plant, Str(nowMs - std::max(retention.FRawMs, retention.FAggregateMs))});
    }
    if (retention.FJournalMs > 0) {
        server.Exec("DELETE FROM journal WHERE plant = $1 AND time_ms < $2",
                    {FOptions.FPlant, Str(nowMs - retention.FJournalMs)});
    }
}

}  // namespace store
