#pragma once

#include <string>
#include <utility>
#include <vector>

namespace kvtmodbus {

// The faults found in one configuration file, each worded "file:line: reason" or, for the file
// as a whole, "file: reason".
class TConfigFaults {
  public:
    explicit TConfigFaults(std::string fileName) : FFileName(std::move(fileName)) {}

    void Add(int line, const std::string& reason);
    // A fault of the file as a whole; it comes before every line's.
    void AddForFile(const std::string& reason);

    // The texts by line, faults of one line in the order they were found.
    std::vector<std::string> InFileOrder() &&;

  private:
    std::string FFileName;
    std::vector<std::pair<int, std::string>> FFaults;  // line (0: the file) and text
};

}  // namespace kvtmodbus
