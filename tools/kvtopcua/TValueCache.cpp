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
    return true;
}

void TValueCache::SetText(size_t index, const std::string& text, int64_t sourceTime) {
    const std::lock_guard lock(FMutex);
    TSlot& slot = FSamples.at(index);
    if (slot.Text != text || slot.SourceTime == 0) {
        slot.Text = text;
        slot.Quality = TQuality::Good;
        slot.SourceTime = sourceTime;
    }
}

void TValueCache::SetLive(bool live) {
    const std::lock_guard lock(FMutex);
    FLive = live;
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

int64_t WallNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace kvtopcua
