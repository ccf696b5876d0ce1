#pragma once

#include <mutex>
#include <ostream>
#include <string>
#include <string_view>

namespace kvtmqtt {

// One line per event, "kvtmqtt: " (or another program's name) + text, from any thread without
// mixing lines.
class TMqttLog {
  public:
    explicit TMqttLog(std::ostream& out, std::string program = "kvtmqtt")
        : FOut(out), FPrefix(program + ": ") {}
    void Line(const std::string& text);

  private:
    std::mutex FMutex;
    std::ostream& FOut;
    std::string FPrefix;
};

// Text that came from the network, made safe for one log line: bytes outside printable ASCII
// become \xNN and the whole is cut at `limit` bytes with "..." appended.
std::string Printable(std::string_view text, size_t limit = 120);

}  // namespace kvtmqtt
