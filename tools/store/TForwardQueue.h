#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace store {

// The local file that holds, in order, what a server has not taken yet. Each record is written
// and synced before Append returns, so a crash keeps every record appended; a record cut short
// by a crash during its own Append (never acknowledged) is dropped when the file is opened.
// Each file has a random id, so the server can tell which of its records it has applied.
class TForwardQueue {
  public:
    // Throws EStoreError: Refused for a file that is not such a queue (left untouched),
    // Unavailable when it cannot be made or read.
    TForwardQueue(std::string path, uint64_t limitBytes);
    ~TForwardQueue();
    TForwardQueue(const TForwardQueue&) = delete;
    TForwardQueue& operator=(const TForwardQueue&) = delete;

    // False, writing nothing, when the record would take the file past its limit.
    bool Append(const std::string& record);
    // Up to `count` records from the first not yet taken.
    std::vector<std::string> Peek(size_t count);
    // The records Peek gave are applied: the next Peek starts after them, and a queue that is
    // empty then is cut back to its header.
    void Taken(size_t count);

    bool Empty() const { return FReadOffset == FEnd; }
    uint64_t Bytes() const { return FEnd; }
    uint64_t Id() const { return FId; }
    // Numbers the batches of this queue, increasing for its whole life (kept in the header).
    uint64_t NextSequence();

  private:
    void WriteHeader();
    void Sync();

    std::string FPath;
    uint64_t FLimit;
    int FFd = -1;
    uint64_t FId = 0;
    uint64_t FSequence = 0;
    uint64_t FEnd = 0;              // the file's valid length
    uint64_t FReadOffset = 0;       // the first record not taken
    std::vector<uint64_t> FPeeked;  // the offsets after each record of the last Peek
};

}  // namespace store
