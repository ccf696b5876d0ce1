#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>

namespace tools {

class TEventLog;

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

    // Subjects named in one summary; the rest are counted together.
    static constexpr size_t MaxNamedSubjects = 8;

    explicit TRepeatLog(TSink sink) : FSink(std::move(sink)) {}
    // Into a tool's event log.
    explicit TRepeatLog(TEventLog& log);
    // An orderly end says what is still counted, as a cleared cause does.
    ~TRepeatLog();
    TRepeatLog(const TRepeatLog&) = delete;
    TRepeatLog& operator=(const TRepeatLog&) = delete;

    // `cause` groups the repeats (a reason without the values that vary); `text` is the line.
    void Report(const std::string& cause, const std::string& text, TClock::time_point now) {
        Report(cause, std::string(), text, now);
    }
    // As above, with the repeats also counted by subject (the variable a refusal was about), so
    // that the summary tells which ones they were and not only the first one's line.
    void Report(const std::string& cause, const std::string& subject, const std::string& text,
                TClock::time_point now);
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
        std::string Subject;                        // of the line logged
        std::map<std::string, uint64_t> BySubject;  // repeats of the first MaxNamedSubjects
        uint64_t Unnamed = 0;                       // repeats of further subjects
    };
    void Summarise(TCause& cause);

    TSink FSink;
    std::unordered_map<std::string, TCause> FCauses;
};

}  // namespace tools
