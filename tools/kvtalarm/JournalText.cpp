#include "JournalText.h"

#include <sstream>
#include <vector>

namespace kvtalarm {

std::string StateText(const TTransition& transition, bool acknowledged, const std::string& cause) {
    return std::string(StateName(transition.To)) + " from " +
           std::string(StateName(transition.From)) + ", " +
           (transition.Active ? "active" : "clear") + ", " +
           (acknowledged ? "acknowledged" : "not acknowledged") + ", " + cause;
}

std::optional<TStateRecord> ParseStateText(const std::string& text) {
    std::vector<std::string> parts;
    size_t begin = 0;
    for (int i = 0; i < 3; ++i) {
        const size_t comma = text.find(", ", begin);
        if (comma == std::string::npos) {
            return std::nullopt;
        }
        parts.push_back(text.substr(begin, comma - begin));
        begin = comma + 2;
    }
    const size_t from = parts[0].find(" from ");
    const auto state = ParseStateName(parts[0].substr(0, from));
    if (from == std::string::npos || !state || (parts[1] != "active" && parts[1] != "clear") ||
        (parts[2] != "acknowledged" && parts[2] != "not acknowledged")) {
        return std::nullopt;
    }
    return TStateRecord{*state, parts[1] == "active", parts[2] == "acknowledged"};
}

}  // namespace kvtalarm
