#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace store {

// Where the store reports what it cannot throw (a dropped connection, a full queue).
using TStoreLog = std::function<void(std::string_view line)>;

struct TStoreOptions {
    // A file path (SQLite, created when missing) or a postgresql:// URL.
    std::string FLocation;
    // The plant's id; every row carries it in a shared database, and a SQLite file keeps the
    // id it was created with and refuses another.
    std::string FPlant;
    // Opened only to read: nothing is created, nothing written.
    bool FReadOnly = false;
    // PostgreSQL only: the local file that holds what the server has not taken yet, and its
    // largest size. A PostgreSQL store opened for writing needs one.
    std::string FQueuePath;
    uint64_t FQueueLimitBytes = 256ull * 1024 * 1024;
    TStoreLog FLog;
};

// How long each kind of data is kept; 0 keeps it for ever.
struct TRetention {
    int64_t FRawMs = 0;
    int64_t FAggregateMs = 0;
    int64_t FJournalMs = 0;
};

}  // namespace store
