/*
 * Collects faults as a line number with finished text and hands the texts back ordered by line.
 */
#include "TConfigFaults.h"

#include <algorithm>

namespace kvtmodbus {

void TConfigFaults::Add(int line, const std::string& reason) {
    FFaults.emplace_back(line, FFileName + ":" + std::to_string(line) + ": " + reason);
}

void TConfigFaults::AddForFile(const std::string& reason) {
    FFaults.emplace_back(0, FFileName + ": " + reason);
}

// Moves the texts out, so it can be called only on an object given up.
std::vector<std::string> TConfigFaults::InFileOrder() && {
    std::stable_sort(FFaults.begin(), FFaults.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> texts;
    texts.reserve(FFaults.size());
    for (auto& [line, text] : FFaults) {
        texts.push_back(std::move(text));
    }
    return texts;
}

}  // namespace kvtmodbus
