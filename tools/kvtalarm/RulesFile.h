#pragma once

#include <functional>
#include <string>
#include <vector>

#include "TAlarmRule.h"

namespace kvtalarm {

// The rules with every fault found, each "file:line: reason" (or "file: reason"), in file order.
struct TRulesResult {
    TRules Rules;
    std::vector<std::string> Errors;
    bool Ok() const { return Errors.empty(); }
};

// The registry's kind of a name (KVTSH_KIND_BYTE or KVTSH_KIND_ANALOG), 0 when unknown.
using TKindLookup = std::function<int(const std::string& name)>;

// Parses a rules file's text; fileName only names it in messages.
TRulesResult ParseRules(const std::string& text, const std::string& fileName,
                        const TKindLookup& kindOf);
// Reads and parses the file; a missing or unreadable file is one error.
TRulesResult ReadRulesFile(const std::string& fileName, const TKindLookup& kindOf);

// The identifiers of the plant's own alarms, which no rule may take.
inline constexpr const char* LinkDownId = "link-down";
inline constexpr const char* DriverGoneId = "driver-gone";
inline constexpr const char* IndicatorStillId = "indicator-still";

}  // namespace kvtalarm
