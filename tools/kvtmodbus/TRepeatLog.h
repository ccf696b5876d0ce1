#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace kvtmodbus {

// Faults that repeat, told without flooding the journal: the first of a cause is logged whole,
// its repeats are counted and told as "TEXT: N more times in the last minute" once a minute
// (and when the cause is cleared). A cause quiet for a minute is forgotten, so its next
// occurrence is logged whole again. Time comes in as now, so that tests need no clock.
class TRepeatLog {
  public:
    using TClock = std::chrono::steady_clock;
    using TSink = std::function<void(const std::string& line)>;

    static constexpr std::chrono::seconds Window{60};

    explicit TRepeatLog(TSink sink);

    // One occurrence of cause (its line of text is the cause itself).
    void Report(const std::string& cause, TClock::time_point now);
    // Tells the counts whose minute is over and forgets quiet causes; call it now and then.
    void Tick(TClock::time_point now);
    // The cause is over (the fault cleared): its count is told now and it is forgotten.
    void Clear(const std::string& cause);
    // Every cause is over.
    void ClearAll();

  private:
    struct TCause {
        TClock::time_point Told;  // when its last line went out
        uint64_t Repeats = 0;     // since then
    };

    void TellRepeats(const std::string& cause, TCause& entry, TClock::time_point now);

    TSink FSink;
    std::map<std::string, TCause> FCauses;
};

}  // namespace kvtmodbus
