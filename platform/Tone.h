#pragma once

#include <functional>

namespace platform {

// Plays a sine tone of frequencyHz for durationMs without blocking the caller. A newer tone cuts
// one still playing. Silent where no sound device can be opened.
void Beep(int frequencyHz, int durationMs);

// Test seam: while a sink is set, Beep hands its arguments to it (on the caller's thread)
// instead of playing. An empty function restores playing.
using ToneSink = std::function<void(int frequencyHz, int durationMs)>;
void SetToneSink(ToneSink sink);

}  // namespace platform
