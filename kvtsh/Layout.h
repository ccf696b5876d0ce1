// The registry file's format. Private to the library: other programs go through KVTSh.h.
#pragma once

#include "Private.h"

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <sys/types.h>

namespace kvtsh {

static_assert(std::endian::native == std::endian::little, "the value buffer is little-endian");
static_assert(std::atomic_ref<uint32_t>::is_always_lock_free,
              "values are shared between processes and must never need a lock");

inline constexpr char FileMagic[8] = {'K', 'V', 'T', 'S', 'H', 'R', 'E', 'G'};
inline constexpr uint32_t LayoutVersion = 2;  // the files we create: with a change log
// Files of version 1 have no room for a change log; they are still opened and used, but cannot
// tell changes.
inline constexpr uint32_t LayoutVersionWithoutChanges = 1;
inline constexpr uint32_t NameField = 56;           // name bytes, NUL included
inline constexpr uint32_t StandardCapacity = 4096;  // room for variables added later
inline constexpr uint32_t MaxCapacity = 1u << 20;
inline constexpr uint32_t KindByte = 1;
inline constexpr uint32_t KindAnalog = 2;

// The driver lease: an open-file-description lock on this byte range, so the kernel drops it
// when the driver's process ends. The byte variable of this name, 1 once any driver has held
// the lease, is what lets a reader tell a driver that is gone from one that never was.
inline constexpr off_t DriverLeaseOffset = 0;
inline constexpr off_t DriverLeaseLength = 1;
inline constexpr char DriverLeaseName[] = "KVTDriverLease";

// All offsets are from the start of the file; every section starts on a 64-byte boundary.
struct FileHeader {
    char magic[8];
    uint32_t version;
    uint32_t headerSize;
    uint64_t fileSize;
    uint32_t capacity;
    uint32_t count;  // published variables; only ever grows, accessed atomically
    uint32_t nameField;
    uint32_t indexSlots;  // power of two, at least twice the capacity
    uint64_t descriptorOffset;
    uint64_t valueOffset;
    uint64_t indexOffset;
};
static_assert(sizeof(FileHeader) == 64);

struct VarDescriptor {
    char name[NameField];
    uint32_t kind;
    uint32_t reserved;
};
static_assert(sizeof(VarDescriptor) == 64);

// Version 2 appends the change log after the index: this header on a cache line of its own, then
// a ring of ChangeRingSize 64-bit entries (ChangeLog.h says what they hold).
struct ChangeHeader {
    uint32_t sequence;  // raised by every write that changes a value; waiters sleep on it
    uint32_t waiters;   // threads sleeping on the sequence; writers wake only when nonzero
    uint32_t ringSize;  // ChangeRingSize
    uint32_t reserved[13];
};
static_assert(sizeof(ChangeHeader) == 64);
inline constexpr uint32_t ChangeRingBits = 12;
inline constexpr uint32_t ChangeRingSize = 1u << ChangeRingBits;

// Values are stored as a read returns them (a byte, or a sign-extended 16-bit value), so a read
// is one load and one copy. Index slots hold identifier + 1; 0 is an empty slot.

constexpr uint64_t AlignUp(uint64_t n) {
    return (n + 63) & ~uint64_t{63};
}

struct Geometry {
    uint32_t capacity;
    uint32_t indexSlots;
    uint64_t descriptorOffset;
    uint64_t valueOffset;
    uint64_t indexOffset;
    uint64_t changeOffset;  // 0: no change log (version 1)
    uint64_t fileSize;
};

constexpr Geometry GeometryFor(uint32_t capacity, uint32_t version = LayoutVersion) {
    Geometry g{};
    g.capacity = capacity;
    g.indexSlots = std::bit_ceil(capacity * 2);
    g.descriptorOffset = sizeof(FileHeader);
    g.valueOffset = AlignUp(g.descriptorOffset + uint64_t{capacity} * sizeof(VarDescriptor));
    g.indexOffset = AlignUp(g.valueOffset + uint64_t{capacity} * sizeof(uint32_t));
    g.fileSize = AlignUp(g.indexOffset + uint64_t{g.indexSlots} * sizeof(uint32_t));
    if (version >= 2) {
        g.changeOffset = g.fileSize;
        g.fileSize += sizeof(ChangeHeader) + uint64_t{ChangeRingSize} * sizeof(uint64_t);
    }
    return g;
}

// FNV-1a: short names, no allocation, the same in every process.
constexpr uint32_t HashName(std::string_view name) {
    uint32_t h = 2166136261u;
    for (char c : name) {
        h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    }
    return h;
}

}  // namespace kvtsh
