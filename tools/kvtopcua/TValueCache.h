#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace kvtopcua {

// Why a value is not Good, in the order they win.
enum class TQuality { Good, NoCommunication, WaitingForInitialData, OutOfRange };

// What a client reads of one node: the last value and the wall-clock time it took that value.
struct TSample {
    double Number = 0;       // Boolean, Int16, Byte and Double nodes
    std::string Text;        // text nodes
    int64_t SourceTime = 0;  // nanoseconds since 1970 (UTC)
    TQuality Quality = TQuality::WaitingForInitialData;
};

// The values of every node, shared by the registry's feed (writer) and the server's reads. While
// the plant is not live every registry value reads NoCommunication, with its last value and time.
// It keeps the nodes whose value or quality changed since the server last took them, so the
// server reports changes instead of sampling every node on every cycle.
class TValueCache {
  public:
    explicit TValueCache(size_t count) : FSamples(count), FMarked(count, false) {}

    // Sets a value taken at `sourceTime`; returns whether it differs from the one held (an equal
    // value keeps its older time, as nothing changed).
    bool Set(size_t index, double number, int64_t sourceTime, TQuality quality = TQuality::Good);
    void SetText(size_t index, const std::string& text, int64_t sourceTime);
    // Nodes that are not registry values (the driver's state) keep their own quality.
    void SetAlwaysValid(size_t index) { FSamples[index].AlwaysValid = true; }
    void SetLive(bool live);
    bool Live() const;
    TSample Get(size_t index) const;
    // The nodes that changed since the last call, each once, in the order they changed.
    std::vector<size_t> TakeChanged();

  private:
    struct TSlot : TSample {
        bool AlwaysValid = false;
    };
    void Mark(size_t index);  // with FMutex held

    mutable std::mutex FMutex;
    std::vector<TSlot> FSamples;
    std::vector<bool> FMarked;
    std::vector<size_t> FChanged;
    bool FLive = false;
};

// The wall clock for source time stamps, in nanoseconds since 1970.
int64_t WallNow();

}  // namespace kvtopcua
