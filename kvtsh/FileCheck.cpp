/*
 * Checks a registry file in two stages before its contents are relied on. CheckHeader compares the
 * header with the layout computed from its own capacity and version, and with the real file size.
 * CheckContent then follows the header's offsets into the descriptors, values, index slots and
 * change log, so it must run second. Both answer 0 or KVTSH_E_FORMAT and change nothing in the
 * file.
 */
#include "FileCheck.h"

#include <bit>
#include <cstring>

#include "KVTSh.h"
#include "NameIndex.h"

namespace kvtsh {

int32_t CheckHeader(const FileHeader& h, uint64_t actualSize) {
    const bool knownVersion =
        h.version == LayoutVersion || h.version == LayoutVersionWithoutChanges;
    if (std::memcmp(h.magic, FileMagic, sizeof FileMagic) != 0 || !knownVersion ||
        h.headerSize != sizeof(FileHeader) || h.nameField != NameField) {
        return KVTSH_E_FORMAT;
    }
    // The capacity is bounded before GeometryFor computes offsets and sizes from it.
    if (h.capacity == 0 || h.capacity > MaxCapacity || h.count > h.capacity) {
        return KVTSH_E_FORMAT;
    }
    const Geometry g = GeometryFor(h.capacity, h.version);
    if (h.indexSlots != g.indexSlots || h.descriptorOffset != g.descriptorOffset ||
        h.valueOffset != g.valueOffset || h.indexOffset != g.indexOffset ||
        h.fileSize != g.fileSize || actualSize != g.fileSize) {
        return KVTSH_E_FORMAT;
    }
    return 0;
}

int32_t CheckContent(const unsigned char* file) {
    // The header is copied once, so every loop below works with the same count even if a variable
    // is added meanwhile.
    FileHeader h;
    std::memcpy(&h, file, sizeof h);
    const auto* descriptors = reinterpret_cast<const VarDescriptor*>(file + h.descriptorOffset);
    // Other processes may be writing values and adding variables while we look.
    auto* values = reinterpret_cast<uint32_t*>(const_cast<unsigned char*>(file) + h.valueOffset);
    auto* slots = reinterpret_cast<uint32_t*>(const_cast<unsigned char*>(file) + h.indexOffset);
    const NameIndex index(slots, h.indexSlots, descriptors);
    for (uint32_t id = 0; id < h.count; ++id) {
        const VarDescriptor& d = descriptors[id];
        // A terminator must lie within NameField bytes; the lookup by name at the end depends on
        // this.
        if (d.name[0] == '\0' || std::memchr(d.name, '\0', NameField) == nullptr) {
            return KVTSH_E_FORMAT;
        }
        uint32_t v = std::atomic_ref<uint32_t>(values[id]).load(std::memory_order_relaxed);
        // Analog values are stored sign-extended to 32 bits: 0xFFFFFFFB is -5 and passes, while
        // 0x0000FFFB is 65531 and fails.
        bool valueFits = d.kind == KindByte ? v <= 0xFF
                         : d.kind == KindAnalog
                             ? static_cast<int32_t>(v) >= -32768 && static_cast<int32_t>(v) <= 32767
                             : false;
        if (!valueFits) {
            return KVTSH_E_FORMAT;
        }
    }
    // The limit is the capacity, not the count, because a variable added during the check may
    // already have its slot.
    for (uint32_t slot = 0; slot < h.indexSlots; ++slot) {
        if (std::atomic_ref<uint32_t>(slots[slot]).load(std::memory_order_relaxed) > h.capacity) {
            return KVTSH_E_FORMAT;
        }
    }
    const Geometry g = GeometryFor(h.capacity, h.version);
    if (g.changeOffset != 0) {
        // Ring entries are checked as they are read; only the ring's size shapes the file.
        const auto* changes = reinterpret_cast<const ChangeHeader*>(file + g.changeOffset);
        if (changes->ringSize != ChangeRingSize) {
            return KVTSH_E_FORMAT;
        }
    }
    // Every name must be reachable, and only once: a duplicate would shadow its twin.
    for (uint32_t id = 0; id < h.count; ++id) {
        if (index.Find(descriptors[id].name, h.count) != static_cast<int32_t>(id)) {
            return KVTSH_E_FORMAT;
        }
    }
    return 0;
}

}  // namespace kvtsh
