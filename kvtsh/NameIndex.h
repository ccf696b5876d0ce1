// The hash index over variable names: open addressing, linear probing, lock-free lookups.
#pragma once

#include "Private.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "Layout.h"

namespace kvtsh {

class NameIndex {
  public:
    NameIndex(uint32_t* slots, uint32_t slotCount, const VarDescriptor* descriptors)
        : FSlots(slots), FMask(slotCount - 1), FDescriptors(descriptors) {}

    // Identifier of name among the first count variables, -1 when absent. Slots pointing at
    // identifiers not yet published (or left by an interrupted add) are skipped.
    int32_t Find(std::string_view name, uint32_t count) const {
        if (name.empty() || name.size() >= NameField) {
            return -1;
        }
        uint32_t slot = HashName(name) & FMask;
        for (uint32_t probe = 0; probe <= FMask; ++probe, slot = (slot + 1) & FMask) {
            uint32_t entry =
                std::atomic_ref<uint32_t>(FSlots[slot]).load(std::memory_order_acquire);
            if (entry == 0) {
                return -1;
            }
            uint32_t id = entry - 1;
            if (id < count && NameEquals(FDescriptors[id], name)) {
                return static_cast<int32_t>(id);
            }
        }
        return -1;
    }

    // Puts identifier id (not yet counted, so id == count) into the first free or stale slot of
    // its chain. Callers serialise adds. Returns false when the index has no room.
    bool Insert(std::string_view name, uint32_t id) {
        uint32_t slot = HashName(name) & FMask;
        for (uint32_t probe = 0; probe <= FMask; ++probe, slot = (slot + 1) & FMask) {
            std::atomic_ref<uint32_t> entry(FSlots[slot]);
            uint32_t current = entry.load(std::memory_order_relaxed);
            if (current == 0 || current - 1 >= id) {
                entry.store(id + 1, std::memory_order_release);
                return true;
            }
        }
        return false;
    }

  private:
    static bool NameEquals(const VarDescriptor& d, std::string_view name) {
        return std::memcmp(d.name, name.data(), name.size()) == 0 && d.name[name.size()] == '\0';
    }

    uint32_t* FSlots;
    uint32_t FMask;
    const VarDescriptor* FDescriptors;
};

}  // namespace kvtsh
