#include "TValueCache.h"

namespace kvtopcua {

bool TValueCache::Set(size_t index, double number, int64_t sourceTime, TQuality quality) {
    const std::lock_guard lock(FMutex);
    TSlot& slot = FSamples.at(index);
    if (slot.Quality == quality && slot.Number == number && slot.SourceTime != 0) {
        return false;
    }
    slot.Number = number;
    slot.Quality = quality;
    slot.SourceTime = sourceTime;
    Mark(index);
    return true;
}

void TValueCache::SetText(size_t index, const std::string& text, int64_t sourceTime) {
    const std::lock_guard lock(FMutex);
    TSlot& slot = FSamples.at(index);
    if (slot.Text != text || slot.SourceTime == 0) {
        slot.Text = text;
        slot.Quality = TQuality::Good;
        slot.SourceTime = sourceTime;
        Mark(index);
    }
}

void TValueCache::SetLive(bool live) {
    const std::lock_guard lock(FMutex);
    if (FLive == live) {
        return;
    }
    FLive = live;
    // Every registry value's quality turns with it.
    for (size_t i = 0; i < FSamples.size(); ++i) {
        if (!FSamples[i].AlwaysValid) {
            Mark(i);
        }
    }
}

bool TValueCache::Live() const {
    const std::lock_guard lock(FMutex);
    return FLive;
}

TSample TValueCache::Get(size_t index) const {
    const std::lock_guard lock(FMutex);
    const TSlot& slot = FSamples.at(index);
    TSample sample = slot;
    if (!FLive && !slot.AlwaysValid) {
        sample.Quality = TQuality::NoCommunication;
    }
    return sample;
}

std::vector<size_t> TValueCache::TakeChanged() {
    std::vector<size_t> changed;
    const std::lock_guard lock(FMutex);
    changed.swap(FChanged);
    for (const size_t index : changed) {
        FMarked[index] = false;
    }
    return changed;
}

void TValueCache::Mark(size_t index) {
    if (!FMarked[index]) {
        FMarked[index] = true;
        FChanged.push_back(index);
    }
}

int64_t WallNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace kvtopcua
