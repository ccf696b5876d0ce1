#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "THistSettings.h"
#include "tools/store/TStore.h"

namespace kvthist {

// The two clocks of one moment: the wall clock stamps samples, the monotonic clock times
// intervals, so a wall clock that steps neither skips nor repeats a sample.
struct TNow {
    int64_t FWallMs = 0;
    int64_t FMonoMs = 0;
};

// Decides what goes into the store: byte variables on every change, analog ones by deadband
// and longest interval, nothing while the plant is not live (a gap with its reason instead),
// and every value once when it becomes live again.
class TRecorder {
  public:
    TRecorder(store::TStore& store, const THistSettings& settings);

    // Registers a variable; its index is its place in Observe's values.
    size_t Add(const std::string& name, bool analog);

    // The verdict of the truth rule (nothing: live) and every registered variable's value now;
    // NaN where a value is not known (then nothing is recorded for it).
    void Observe(const TNow& now, const std::optional<std::string>& notLive,
                 std::span<const double> values);
    // Makes what was recorded durable when FlushMs has passed since the last time, or at once
    // with `force`; a store that fails keeps it for the next try. Returns the failure's text.
    std::optional<std::string> Flush(const TNow& now, bool force = false);

    // The monotonic time by which Observe must run again for a longest interval, or Flush.
    std::optional<int64_t> NextDeadlineMs() const;
    bool Live() const { return FLive; }
    uint64_t Recorded() const { return FRecorded; }

  private:
    struct TVariable {
        std::string FName;
        bool FAnalog = false;
        TAnalogRule FRule;
        bool FHasLast = false;
        double FLast = 0;
        int64_t FLastMonoMs = 0;
    };

    void Record(TVariable& variable, double value, const TNow& now);

    store::TStore& FStore;
    THistSettings FSettings;
    std::vector<TVariable> FVariables;
    bool FFirst = true;
    bool FLive = false;
    std::string FGapReason;
    bool FPending = false;
    int64_t FLastFlushMonoMs = 0;
    uint64_t FRecorded = 0;
};

}  // namespace kvthist
