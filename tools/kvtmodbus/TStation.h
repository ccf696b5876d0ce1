#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "IStationLink.h"
#include "TStationConfig.h"
#include "TStationPlan.h"
#include "tools/common/TEventLog.h"
#include "tools/common/TRepeatLog.h"

namespace kvtmodbus {

class TChangeWait;

// One remote station kept in step with the registry by its own thread: each cycle reads every
// input, writes the outputs whose registry value differs from what the station holds (read back
// at each connect, so that a restart writes only what differs), then stores the inputs. A cycle
// is the unit of life: a failed cycle, or one slower than LossWindow, leaves the registry's inputs
// as they were, and the station is down after LossAfter failed cycles in a row or when no cycle
// completed within LossWindow. An output the station refuses (a protocol exception to its write)
// is that output's problem: it is retried once a second while the rest goes on.
class TStation {
  public:
    using TClock = std::chrono::steady_clock;
    using TNow = std::function<TClock::time_point()>;

    // Resolves every point's registry identifier; the registry must be open. Stations on one
    // serial line share its lock (line), so that only one of them talks on it at a time;
    // nullptr for a station of its own. link is what the station talks to (nullptr: the real
    // one, over libmodbus), now the clock it is timed by.
    TStation(TStationConfig config, tools::TEventLog& log, std::mutex* line = nullptr,
             std::unique_ptr<IStationLink> link = nullptr, TNow now = &TClock::now);
    ~TStation();
    TStation(const TStation&) = delete;
    TStation& operator=(const TStation&) = delete;

    // Polls every PollMs until stop, then Finish(). onChange is called (from this thread)
    // whenever Up() changes. wait is this station's own.
    void Run(const std::atomic<bool>& stop, TChangeWait& wait,
             const std::function<void()>& onChange);
    // One cycle and what it tells of the station; true when Up() changed.
    bool Poll();
    // Writes the outputs changed since the last cycle, between two polls.
    void WriteChanged();
    // The end: with SafeOutputsOnExit every output is written 0; then the link is closed.
    void Finish();

    const TStationConfig& Config() const { return FConfig; }
    // LossAfter polls plus the time-out of the request that failed: a live station completes a
    // cycle at least this often.
    std::chrono::milliseconds LossWindow() const;
    bool Up() const { return FUp.load(); }
    // Up, and a cycle completed within LossWindow before now (a cycle stuck in a slow answer
    // shows here before the station's own thread can tell).
    bool Live(TClock::time_point now) const;
    uint64_t Cycles() const { return FCycles.load(); }
    uint64_t CompletedCycles() const { return FCompleted.load(); }
    uint64_t Requests() const { return FRequests.load(); }
    uint64_t FailedCycles() const { return FFailed.load(); }
    // Answers dropped because they belonged to another request.
    uint64_t StaleAnswers() const { return FStaleAnswers.load(); }
    // The outputs the station refuses now, as "coil 3 (DO_003)", and how many writes it refused.
    std::string Refused() const;
    uint64_t RefusedWrites() const { return FRefusedWrites.load(); }

  private:
    struct TBinding {
        int32_t Id;
        int Kind;
    };
    struct TRefusal {
        uint16_t Value;            // refused for this value; another one is tried at once
        TClock::time_point Retry;  // not before
        std::string Cause;         // its line in FRefusals
    };

    bool Cycle(TClock::time_point now);
    bool Connect(TClock::time_point now);
    void Disconnect(TClock::time_point now);
    // Takes what the station's outputs hold as written; false when the connection failed.
    bool ReadOutputsBack(TClock::time_point now);
    bool ReadInputs(TClock::time_point now);
    // False when the connection failed; refused outputs do not fail it. allWritten tells
    // whether every due output was taken.
    bool WriteOutputs(bool zeros, TClock::time_point now, bool* allWritten = nullptr);
    int WriteBlock(const TBlock& block, const std::vector<uint16_t>& values);
    void Accepted(int point, uint16_t value);
    void Refuse(int point, uint16_t value, int error, TClock::time_point now);
    void UpdateRefused();
    // False when the registry refused an input (logged).
    bool StoreInputs(TClock::time_point now);
    // Logs what went wrong (protocol exceptions and link faults alike) and drops the
    // connection unless the station itself answered.
    void Problem(const std::string& doing, int error, TClock::time_point now);
    void Say(const std::string& text);
    std::string OutputName(int point) const;
    std::unique_lock<std::mutex> LockLine();

    TStationConfig FConfig;
    TStationPlan FPlan;
    tools::TEventLog& FLog;
    std::mutex* FLine;
    std::unique_ptr<IStationLink> FLinkOwned;
    IStationLink& FLink;
    TNow FNow;
    tools::TRepeatLog FProblems;  // faults of the link and reconnects
    tools::TRepeatLog FRefusals;  // refused outputs, over once each is taken
    std::vector<TBinding> FInputIds;
    std::vector<TBinding> FOutputIds;
    std::vector<uint16_t> FRaw;                     // the last values read, one per input point
    std::vector<uint16_t> FValues;                  // one request's objects
    std::vector<std::optional<uint16_t>> FWritten;  // per output: what the station holds
    std::vector<std::optional<TRefusal>> FRefusedOutputs;

    TClock::time_point FNextConnect{};
    std::chrono::milliseconds FBackoff{0};
    int FFailsInRow = 0;

    std::atomic<bool> FUp{false};
    std::atomic<TClock::rep> FLastCompleted{0};  // time_since_epoch of the last completed cycle
    std::atomic<uint64_t> FCycles{0};
    std::atomic<uint64_t> FCompleted{0};
    std::atomic<uint64_t> FRequests{0};
    std::atomic<uint64_t> FFailed{0};
    std::atomic<uint64_t> FRefusedWrites{0};
    std::atomic<uint64_t> FStaleAnswers{0};
    mutable std::mutex FRefusedMutex;
    std::string FRefusedText;
};

}  // namespace kvtmodbus
