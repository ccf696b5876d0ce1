#include "TForwardQueue.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "EStoreError.h"

namespace store {

namespace {

constexpr char Magic[8] = {'K', 'V', 'T', 'Q', 'U', 'E', '1', '\n'};
// Magic, id, the last sequence handed out.
constexpr uint64_t HeaderBytes = 8 + 8 + 8;
constexpr uint32_t MaxRecord = 64u * 1024 * 1024;

uint32_t Crc32(const char* data, size_t size) {
    uint32_t crc = 0xffffffffu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= static_cast<unsigned char>(data[i]);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

// Little-endian on every machine, so a queue file survives a move to another one.
template <typename T>
void PutLittle(char* out, T value) {
    for (size_t i = 0; i < sizeof(T); ++i) {
        out[i] = char(value >> (8 * i));
    }
}

template <typename T>
T GetLittle(const char* in) {
    T value = 0;
    for (size_t i = 0; i < sizeof(T); ++i) {
        value |= T(static_cast<unsigned char>(in[i])) << (8 * i);
    }
    return value;
}

bool ReadAt(int fd, char* buffer, size_t size, uint64_t offset) {
    while (size > 0) {
        ssize_t n = pread(fd, buffer, size, off_t(offset));
        if (n <= 0) {
            if (n < 0 && errno == EINTR) {
                continue;
            }
            return false;
        }
        buffer += n;
        size -= size_t(n);
        offset += uint64_t(n);
    }
    return true;
}

bool WriteAt(int fd, const char* buffer, size_t size, uint64_t offset) {
    while (size > 0) {
        ssize_t n = pwrite(fd, buffer, size, off_t(offset));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        buffer += n;
        size -= size_t(n);
        offset += uint64_t(n);
    }
    return true;
}

}  // namespace

TForwardQueue::TForwardQueue(std::string path, uint64_t limitBytes)
    : FPath(std::move(path)), FLimit(limitBytes) {
    FFd = open(FPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0640);
    if (FFd < 0) {
        throw EStoreError(EStoreFault::Unavailable,
                          FPath + ": cannot open the queue: " + std::strerror(errno));
    }
    struct stat info {};
    fstat(FFd, &info);
    if (info.st_size == 0) {
        std::random_device random;
        FId = (uint64_t(random()) << 32) | random();
        WriteHeader();
        FEnd = HeaderBytes;
        FReadOffset = FEnd;
        return;
    }
    char header[HeaderBytes];
    if (uint64_t(info.st_size) < HeaderBytes || !ReadAt(FFd, header, HeaderBytes, 0) ||
        std::memcmp(header, Magic, sizeof Magic) != 0) {
        close(FFd);
        throw EStoreError(EStoreFault::Refused,
                          FPath + ": not a queue of this store; left untouched");
    }
    FId = GetLittle<uint64_t>(header + 8);
    FSequence = GetLittle<uint64_t>(header + 16);
    // Walk the records; the first that is cut short or damaged ends the valid part.
    uint64_t at = HeaderBytes;
    std::string record;
    for (;;) {
        char frame[8];
        if (at + 8 > uint64_t(info.st_size) || !ReadAt(FFd, frame, 8, at)) {
            break;
        }
        uint32_t size = GetLittle<uint32_t>(frame);
        if (size > MaxRecord || at + 8 + size > uint64_t(info.st_size)) {
            break;
        }
        record.resize(size);
        if (!ReadAt(FFd, record.data(), size, at + 8) ||
            Crc32(record.data(), size) != GetLittle<uint32_t>(frame + 4)) {
            break;
        }
        at += 8 + size;
    }
    FEnd = at;
    FReadOffset = HeaderBytes;
    if (uint64_t(info.st_size) != FEnd && ftruncate(FFd, off_t(FEnd)) != 0) {
        close(FFd);
        throw EStoreError(EStoreFault::Unavailable, FPath + ": cannot cut off a torn record");
    }
}

TForwardQueue::~TForwardQueue() {
    if (FFd >= 0) {
        close(FFd);
    }
}

void TForwardQueue::WriteHeader() {
    char header[HeaderBytes];
    std::memcpy(header, Magic, sizeof Magic);
    PutLittle<uint64_t>(header + 8, FId);
    PutLittle<uint64_t>(header + 16, FSequence);
    if (!WriteAt(FFd, header, HeaderBytes, 0)) {
        throw EStoreError(EStoreFault::Unavailable,
                          FPath + ": cannot write the queue: " + std::strerror(errno));
    }
    Sync();
}

void TForwardQueue::Sync() {
    if (fdatasync(FFd) != 0) {
        throw EStoreError(EStoreFault::Unavailable,
                          FPath + ": cannot sync the queue: " + std::strerror(errno));
    }
}

uint64_t TForwardQueue::NextSequence() {
    ++FSequence;
    char value[8];
    PutLittle<uint64_t>(value, FSequence);
    // Synced with the record that carries it, so a number is never handed out twice.
    if (!WriteAt(FFd, value, 8, 16)) {
        throw EStoreError(EStoreFault::Unavailable,
                          FPath + ": cannot write the queue: " + std::strerror(errno));
    }
    return FSequence;
}

bool TForwardQueue::Append(const std::string& record) {
    if (FEnd + 8 + record.size() > FLimit || record.size() > MaxRecord) {
        return false;
    }
    std::string frame(8, '\0');
    PutLittle<uint32_t>(frame.data(), uint32_t(record.size()));
    PutLittle<uint32_t>(frame.data() + 4, Crc32(record.data(), record.size()));
    frame += record;
    if (!WriteAt(FFd, frame.data(), frame.size(), FEnd)) {
        // Whatever part landed lies past FEnd and is overwritten or cut at the next open.
        throw EStoreError(EStoreFault::Unavailable,
                          FPath + ": cannot write the queue: " + std::strerror(errno));
    }
    Sync();
    FEnd += frame.size();
    return true;
}

std::vector<std::string> TForwardQueue::Peek(size_t count) {
    std::vector<std::string> records;
    FPeeked.clear();
    uint64_t at = FReadOffset;
    while (records.size() < count && at < FEnd) {
        char frame[8];
        if (!ReadAt(FFd, frame, 8, at)) {
            break;
        }
        uint32_t size = GetLittle<uint32_t>(frame);
        std::string record(size, '\0');
        if (!ReadAt(FFd, record.data(), size, at + 8)) {
            break;
        }
        at += 8 + size;
        records.push_back(std::move(record));
        FPeeked.push_back(at);
    }
    return records;
}

void TForwardQueue::Taken(size_t count) {
    if (count == 0 || count > FPeeked.size()) {
        return;
    }
    FReadOffset = FPeeked[count - 1];
    FPeeked.clear();
    if (FReadOffset == FEnd) {
        // Not synced: should a crash undo the cut, the server skips the batches it has applied.
        if (ftruncate(FFd, off_t(HeaderBytes)) == 0) {
            FEnd = HeaderBytes;
            FReadOffset = HeaderBytes;
        }
    }
}

}  // namespace store
