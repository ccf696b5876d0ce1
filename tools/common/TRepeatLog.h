#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

namespace tools {

// Keeps a flood of one refusal or fault from drowning the log: the first line of a cause goes out
// at once, its repeats within the next minute are only counted, and one summary line ("... N more
// times in the last minute") follows when that minute is over. So a cause costs at most two lines
// a minute however often it happens. Time is passed in, so tests never wait. Not thread-safe: the
// caller holds its own lock.
class TRepeatLog {
  public:
    using TClock = std::chrono::steady_clock;
    using TSink = std::function<void(const std::string&)>;

    static constexpr std::chrono::seconds Window{60};
    // Causes tracked at once; further ones share one entry, so a peer that invents causes
    // (a new topic each time) cannot grow the table or the log.
    static constexpr size_t MaxCauses = 256;

    explicit TRepeatLog(TSink sink) : FSink(std::move(sink)) {}

    // `cause` groups the repeats (a reason without the values that vary); `text` is the line.
    void Report(const std::string& cause, const std::string& text, TClock::time_point now);
    // A line that is its own cause.
    void Report(const std::string& line, TClock::time_point now) { Report(line, line, now); }
    // Writes the summaries whose minute is over; call it about once a second.
    void Flush(TClock::time_point now);
    // The cause is over (the fault cleared): its count so far is written now, and its next
    // occurrence is news again.
    void Clear(const std::string& cause);
    // Every cause is over.
    void ClearAll();

  private:
    struct TCause {
        std::string Text;  // the line logged when the minute began
        TClock::time_point Start;
        uint64_t Repeats = 0;
    };
    void Summarise(TCause& cause);

    TSink FSink;
    std::unordered_map<std::string, TCause> FCauses;
};

}  // namespace tools
