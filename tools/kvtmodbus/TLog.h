#pragma once

#include <mutex>
#include <string>

namespace kvtmodbus {

// Event lines on standard error, each with a UTC time stamp and written whole with one call, so
// that lines from several threads never mix (a service manager's journal keeps them).
class TLog {
  public:
    void Line(const std::string& text);

  private:
    std::mutex FMutex;
};

}  // namespace kvtmodbus
