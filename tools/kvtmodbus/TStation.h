#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "TStationConfig.h"
#include "TStationPlan.h"

typedef struct _modbus modbus_t;

namespace kvtmodbus {

class TLog;
class TChangeWait;

// One remote station kept in step with the registry by its own thread: each cycle reads every
// input, writes the outputs whose registry value changed since they were last written (all of
// them after a (re)connect), then stores the inputs. A failed cycle leaves the registry's inputs
// as they were; LossAfter failed cycles in a row mark the station down.
class TStation {
  public:
    using TClock = std::chrono::steady_clock;

    // Resolves every point's registry identifier; the registry must be open. Stations on one
    // serial line share its lock (line), so that only one of them talks on it at a time;
    // nullptr for a station of its own.
    TStation(TStationConfig config, TLog& log, std::mutex* line = nullptr);
    ~TStation();
    TStation(const TStation&) = delete;
    TStation& operator=(const TStation&) = delete;

    // Cycles every PollMs until stop; then, with SafeOutputsOnExit, writes 0 to every output.
    // onChange is called (from this thread) whenever Up() changes. wait is this station's own.
    void Run(const std::atomic<bool>& stop, TChangeWait& wait, void (*onChange)(void*),
             void* context);

    const TStationConfig& Config() const { return FConfig; }
    bool Up() const { return FUp.load(); }
    uint64_t Cycles() const { return FCycles.load(); }
    uint64_t Requests() const { return FRequests.load(); }
    uint64_t FailedCycles() const { return FFailed.load(); }

  private:
    struct TBinding {
        int32_t Id;
        int Kind;
    };

    bool Cycle();
    bool Connect();
    void Disconnect();
    bool ReadInputs();
    bool WriteOutputs(bool zeros);
    void StoreInputs();
    // Logs what went wrong (protocol exceptions and link faults alike) and drops the
    // connection unless the station itself answered.
    void Problem(const std::string& doing, int error);
    void Say(const std::string& text);
    std::unique_lock<std::mutex> LockLine();

    TStationConfig FConfig;
    TStationPlan FPlan;
    TLog& FLog;
    std::mutex* FLine;
    std::vector<TBinding> FInputIds;
    std::vector<TBinding> FOutputIds;
    std::vector<uint16_t> FRaw;  // the last values read, one per input point
    std::vector<uint8_t> FBitBuffer;
    std::vector<uint16_t> FRegisterBuffer;
    std::vector<std::optional<int32_t>> FWritten;  // per output: the value last written

    modbus_t* FContext = nullptr;
    bool FConnected = false;
    TClock::time_point FNextConnect{};
    std::chrono::milliseconds FBackoff{0};
    int FFailsInRow = 0;
    std::string FLastProblem;  // repeats of the same problem are counted, not logged again
    uint64_t FRepeats = 0;

    std::atomic<bool> FUp{false};
    std::atomic<uint64_t> FCycles{0};
    std::atomic<uint64_t> FRequests{0};
    std::atomic<uint64_t> FFailed{0};
};

}  // namespace kvtmodbus
