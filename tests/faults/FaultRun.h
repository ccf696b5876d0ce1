#pragma once

#include <cstddef>
#include <string>
#include <vector>

// What the fault tests share: noise and the expected texts.
namespace faults {

using TLines = std::vector<std::string>;

// size bytes of repeatable noise; seed picks which.
std::string Garbage(std::size_t size, unsigned seed);

inline const std::string FormUp = "Write Status = 2 ";

inline std::string StatusText(char digit) {
    return std::string("[General]\r\nStatus=") + digit + "\r\n";
}

// An I/O error as standard error shows it.
inline std::string IoError(int code, const std::string& text, const std::string& file) {
    return "omniKVTlink: I/O error " + std::to_string(code) + ": " + text + " (" + file + ")";
}

inline bool Contains(const TLines& lines, const std::string& line) {
    for (const std::string& each : lines) {
        if (each == line) {
            return true;
        }
    }
    return false;
}

}  // namespace faults
