#pragma once

#include <functional>
#include <mutex>
#include <ostream>
#include <string>

namespace tools {

// A tool's event log: one line per event, "STAMP PROGRAM: text", each handed whole to the sink,
// so that lines from several threads never mix (a service manager's journal keeps them). The
// stamp is UTC with milliseconds unless another one is given (tests give a fixed one).
class TEventLog {
  public:
    using TSink = std::function<void(const std::string& line)>;  // the line with its "\n"
    using TStamp = std::function<std::string()>;

    // Standard error, written with write(2) so that a line goes out in one call.
    static TSink StandardError();
    // "2027-01-03T15:02:29.123Z"
    static std::string UtcStamp();

    explicit TEventLog(std::string program, TSink sink = StandardError(),
                       TStamp stamp = &TEventLog::UtcStamp);
    // Into a stream, flushed after each line.
    TEventLog(std::string program, std::ostream& out);
    TEventLog(const TEventLog&) = delete;
    TEventLog& operator=(const TEventLog&) = delete;

    void Line(const std::string& text);

  private:
    std::string FProgram;
    TSink FSink;
    TStamp FStamp;
    std::mutex FMutex;
};

}  // namespace tools
