/*
 * Plays short sine tones on one background thread, or diverts them to an installed sink. Beep
 * leaves its request in a single slot guarded by FMutex and returns; the thread takes it, opens
 * the device, writes the tone in small chunks and closes the device again. Between chunks it looks
 * at the slot, so a newer request cuts the current tone, and requests that arrive faster than they
 * are taken overwrite each other.
 */
#include "platform/Tone.h"

#include <alsa/asoundlib.h>

#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <numbers>
#include <thread>
#include <vector>

namespace platform {

namespace {

constexpr unsigned Rate = 48000;
constexpr int ChunkFrames = 240;  // 5 ms: how soon a newer tone cuts in
constexpr int FadeFrames = 48;    // 1 ms ramps keep the start and end free of clicks
constexpr double Amplitude = 0.3 * 32767;

void SilentAlsaError(const char*, int, const char*, int, const char*, ...) {}

// The one tone thread: plays the latest request; a newer one replaces whatever plays.
class TonePlayer {
  public:
    static TonePlayer& Get() {
        static TonePlayer player;
        return player;
    }

    void Play(int frequencyHz, int durationMs) {
        std::lock_guard lock(FMutex);
        if (FUnavailable) {
            return;
        }
        FFrequency = frequencyHz;
        FDuration = durationMs;
        FHasNext = true;
        // The first tone starts the thread; FMutex is held, so two callers cannot both start it.
        if (!FThread.joinable()) {
            FThread = std::thread([this] { Run(); });
        }
        FWake.notify_one();
    }

    ~TonePlayer() {
        {
            std::lock_guard lock(FMutex);
            FStop = true;
            FWake.notify_one();
        }
        // Joined outside the lock, since the thread needs FMutex to see FStop.
        if (FThread.joinable()) {
            FThread.join();
        }
    }

  private:
    void Run() {
        snd_lib_error_set_handler(&SilentAlsaError);
        for (;;) {
            int frequency, duration;
            {
                std::unique_lock lock(FMutex);
                FWake.wait(lock, [this] { return FHasNext || FStop; });
                if (FStop) {
                    return;
                }
                // Cleared under the same lock that copies the values, so Interrupted reports only
                // a request newer than this one.
                FHasNext = false;
                frequency = FFrequency;
                duration = FDuration;
            }
            if (!PlayOne(frequency, duration)) {
                std::lock_guard lock(FMutex);
                FUnavailable = true;  // no device: stay silent from now on, without retrying
                return;
            }
        }
    }

    bool Interrupted() {
        std::lock_guard lock(FMutex);
        return FHasNext || FStop;
    }

    // Returns false when no sound device can be used.
    bool PlayOne(int frequency, int durationMs) {
        if (frequency <= 0 || durationMs <= 0) {
            // Nothing to play is not a device failure; returning false here would silence the
            // player for good.
            return true;
        }
        snd_pcm_t* pcm = nullptr;
        // Non-blocking open: a device held by another program must not hang the tone thread.
        if (snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) {
            return false;
        }
        // Back to blocking mode, so that writes wait for room in the buffer and pace the loop.
        if (snd_pcm_nonblock(pcm, 0) < 0 ||
            snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1, Rate,
                               1, 50000) < 0) {
            snd_pcm_close(pcm);
            return false;
        }
        // A 100 ms tone gives 4800 frames, which is 20 chunks.
        const long total = static_cast<long>(Rate) * durationMs / 1000;
        const double step = 2 * std::numbers::pi * frequency / Rate;
        std::vector<int16_t> chunk(ChunkFrames);
        bool cut = false;
        for (long done = 0; done < total && !cut;) {
            const long frames = std::min<long>(ChunkFrames, total - done);
            for (long i = 0; i < frames; ++i) {
                // Counted from the start of the tone, not of the chunk, so the wave runs on
                // unbroken across chunks.
                const long n = done + i;
                // Rises from 0 at n = 0 through 0.5 at n = 24 to 1 at n = 48, and falls the same
                // way towards total.
                const double ramp =
                    std::min({1.0, double(n) / FadeFrames, double(total - n) / FadeFrames});
                chunk[i] = static_cast<int16_t>(Amplitude * ramp * std::sin(step * n));
            }
            snd_pcm_sframes_t written = snd_pcm_writei(pcm, chunk.data(), frames);
            if (written < 0) {
                written = snd_pcm_recover(pcm, static_cast<int>(written), 1);
            }
            if (written < 0) {
                break;
            }
            done += frames;
            cut = Interrupted();
        }
        if (cut) {
            // Drop discards what is still buffered so the newer tone can start at once; drain lets
            // the buffered end play out.
            snd_pcm_drop(pcm);
        } else {
            snd_pcm_drain(pcm);
        }
        snd_pcm_close(pcm);
        return true;
    }

    std::mutex FMutex;
    std::condition_variable FWake;
    std::thread FThread;
    int FFrequency = 0;
    int FDuration = 0;
    bool FHasNext = false;
    bool FStop = false;
    bool FUnavailable = false;
};

std::mutex InstalledSinkMutex;
ToneSink InstalledSink;

}  // namespace

void Beep(int frequencyHz, int durationMs) {
    ToneSink sink;
    {
        std::lock_guard lock(InstalledSinkMutex);
        // Copied so that the sink runs without the lock and may itself call SetToneSink.
        sink = InstalledSink;
    }
    if (sink) {
        sink(frequencyHz, durationMs);
        return;
    }
    TonePlayer::Get().Play(frequencyHz, durationMs);
}

void SetToneSink(ToneSink sink) {
    std::lock_guard lock(InstalledSinkMutex);
    InstalledSink = std::move(sink);
}

}  // namespace platform
