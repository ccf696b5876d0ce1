#include "RulesFile.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <set>

#include "Global/ini/TIniDocument.h"
#include "kvtsh/include/KVTSh.h"
#include "platform/FileSystem.h"
#include "platform/text/Text.h"

namespace kvtalarm {

namespace {

using Global::TIniDocument;
using platform::LowerCase;
using platform::Quoted;
using platform::SameText;

// A delay beyond a day is a typing error, not a plan.
constexpr TMs LongestDelay = 24 * 3600 * 1000;
constexpr const char* RuleKeys[] = {
    "variable",  "alarmvalue", "highhigh", "high", "low",          "lowlow",   "deadband",
    "ondelayms", "offdelayms", "priority", "text", "suppresswhen", "inservice"};
constexpr const char* GeneralKeys[] = {"longestshelveminutes", "indicatorstillms"};

struct TKey {
    std::string Value;
    int Line = 0;
};

struct TSection {
    std::string Name;
    int Line = 0;
    std::map<std::string, TKey> Keys;  // lower-case key
};

// No value of this file holds a ';', so one starts a comment after a value too.
std::string WithoutComment(std::string_view value) {
    return std::string(platform::Trim(value.substr(0, value.find(';'))));
}

// Identifiers become topic levels and CSV fields: letters, digits and . _ - only.
bool ValidId(std::string_view id) {
    return !id.empty() && id.size() <= 64 && std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '.' || c == '_' || c == '-';
    });
}

bool Reserved(std::string_view id) {
    return SameText(id, LinkDownId) || SameText(id, DriverGoneId) || SameText(id, IndicatorStillId);
}

class TParser {
  public:
    TParser(const std::string& fileName, const TKindLookup& kindOf)
        : FFileName(fileName), FKindOf(kindOf) {}

    TRulesResult Run(const std::string& text);

  private:
    void Fault(int line, const std::string& reason) {
        FResult.Errors.push_back(FFileName + ":" + std::to_string(line) + ": " + reason);
    }
    void Section(const TSection& section);
    void General(const TSection& section);
    std::optional<double> Number(const TKey& key, const std::string& name);
    std::optional<int64_t> Whole(const TKey& key, const std::string& name, int64_t low,
                                 int64_t high);

    const std::string& FFileName;
    const TKindLookup& FKindOf;
    TRulesResult FResult;
    std::set<std::string> FIds;  // lower-case, so two alarms never differ only in case
};

std::optional<double> TParser::Number(const TKey& key, const std::string& name) {
    std::string text = key.Value;
    std::replace(text.begin(), text.end(), ',', '.');  // as the settings file accepts it
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end || !std::isfinite(value)) {
        Fault(key.Line, name + " is not a number: " + Quoted(key.Value));
        return std::nullopt;
    }
    return value;
}

std::optional<int64_t> TParser::Whole(const TKey& key, const std::string& name, int64_t low,
                                      int64_t high) {
    int64_t value = 0;
    const char* end = key.Value.data() + key.Value.size();
    const auto [ptr, ec] = std::from_chars(key.Value.data(), end, value);
    if (key.Value.empty() || ec != std::errc() || ptr != end) {
        Fault(key.Line, name + " is not a whole number: " + Quoted(key.Value));
        return std::nullopt;
    }
    if (value < low || value > high) {
        Fault(key.Line, name + " must lie in " + std::to_string(low) + ".." + std::to_string(high) +
                            ", not " + key.Value);
        return std::nullopt;
    }
    return value;
}

void TParser::General(const TSection& section) {
    for (const auto& [name, key] : section.Keys) {
        if (name == "longestshelveminutes") {
            if (const auto minutes = Whole(key, "LongestShelveMinutes", 1, 7 * 24 * 60)) {
                FResult.Rules.LongestShelve = *minutes * 60 * 1000;
            }
        } else if (name == "indicatorstillms") {
            if (const auto ms = Whole(key, "IndicatorStillMs", 100, 60000)) {
                FResult.Rules.IndicatorStill = *ms;
            }
        }
    }
}

void TParser::Section(const TSection& section) {
    const auto find = [&](const char* name) -> const TKey* {
        const auto it = section.Keys.find(name);
        return it == section.Keys.end() ? nullptr : &it->second;
    };
    const size_t errorsBefore = FResult.Errors.size();
    TAlarmRule rule;
    rule.Id = section.Name;
    rule.Line = section.Line;
    rule.Text = section.Name;

    const TKey* variable = find("variable");
    int kind = 0;
    if (variable == nullptr || variable->Value.empty()) {
        Fault(section.Line, "[" + section.Name + "] names no Variable");
    } else {
        rule.Variable = variable->Value;
        kind = FKindOf(rule.Variable);
        if (kind == 0) {
            Fault(variable->Line, "unknown variable " + Quoted(rule.Variable));
        }
    }
    rule.Analog = kind == KVTSH_KIND_ANALOG;

    if (const TKey* key = find("priority")) {
        if (const auto priority = Whole(*key, "Priority", 1, 4)) {
            rule.Priority = static_cast<int>(*priority);
        }
    }
    if (const TKey* key = find("text"); key != nullptr && !key->Value.empty()) {
        rule.Text = key->Value;
    }
    if (const TKey* key = find("ondelayms")) {
        if (const auto ms = Whole(*key, "OnDelayMs", 0, LongestDelay)) {
            rule.Settings.OnDelay = *ms;
        }
    }
    if (const TKey* key = find("offdelayms")) {
        if (const auto ms = Whole(*key, "OffDelayMs", 0, LongestDelay)) {
            rule.Settings.OffDelay = *ms;
        }
    }
    if (const TKey* key = find("inservice")) {
        if (const auto inService = Whole(*key, "InService", 0, 1)) {
            rule.InService = *inService == 1;
        }
    }
    if (const TKey* key = find("suppresswhen")) {
        // NAME=VALUE: the alarm is hidden while that variable reads that value.
        const size_t equals = key->Value.find('=');
        const std::string name =
            std::string(platform::Trim(std::string_view(key->Value).substr(0, equals)));
        if (equals == std::string::npos || name.empty()) {
            Fault(key->Line, "SuppressWhen needs NAME=VALUE, not " + Quoted(key->Value));
        } else if (FKindOf(name) == 0) {
            Fault(key->Line, "unknown variable " + Quoted(name) + " in SuppressWhen");
        } else {
            const TKey value{std::string(platform::Trim(key->Value.substr(equals + 1))), key->Line};
            if (const auto number = Whole(value, "SuppressWhen's value", -32768, 32767)) {
                rule.SuppressVariable = name;
                rule.SuppressValue = static_cast<int>(*number);
            }
        }
    }

    struct TLimitKey {
        const char* Key;
        const char* Name;
        TCondition::TKind Kind;
    };
    // In the order the limits must rise.
    constexpr TLimitKey limitKeys[] = {{"lowlow", "LowLow", TCondition::TKind::LowLow},
                                       {"low", "Low", TCondition::TKind::Low},
                                       {"high", "High", TCondition::TKind::High},
                                       {"highhigh", "HighHigh", TCondition::TKind::HighHigh}};
    std::vector<std::pair<TCondition, const TLimitKey*>> limits;
    bool limitGiven = false;
    for (const auto& limitKey : limitKeys) {
        if (const TKey* key = find(limitKey.Key)) {
            limitGiven = true;
            if (const auto limit = Number(*key, limitKey.Name)) {
                if (!limits.empty() && *limit <= limits.back().first.Limit) {
                    Fault(key->Line, std::string(limitKey.Name) + "=" + key->Value +
                                         " must lie above " + limits.back().second->Name + "=" +
                                         find(limits.back().second->Key)->Value);
                }
                limits.push_back({TCondition{limitKey.Kind, *limit, 0}, &limitKey});
            }
        }
    }
    double deadband = 0;
    if (const TKey* key = find("deadband")) {
        if (const auto value = Number(*key, "Deadband")) {
            if (*value < 0) {
                Fault(key->Line, "Deadband must not be negative: " + key->Value);
            }
            deadband = *value;
        }
    }
    const TKey* alarmValue = find("alarmvalue");
    if (kind == KVTSH_KIND_ANALOG) {
        if (!limitGiven) {
            Fault(section.Line, "[" + section.Name + "] on the analog variable " + rule.Variable +
                                    " needs a limit (HighHigh, High, Low or LowLow)");
        }
        if (alarmValue != nullptr) {
            Fault(alarmValue->Line, "AlarmValue is for binary variables; " + rule.Variable +
                                        " is analog (use its limits)");
        }
    } else if (kind == KVTSH_KIND_BYTE) {
        if (limitGiven) {
            Fault(section.Line, "[" + section.Name + "]: limits need an analog variable; " +
                                    rule.Variable + " is binary (use AlarmValue)");
        }
        if (alarmValue != nullptr) {
            if (const auto value = Whole(*alarmValue, "AlarmValue", 0, 1)) {
                rule.Settings.Condition.Limit = static_cast<double>(*value);
            }
        }
    }
    if (FResult.Errors.size() != errorsBefore) {
        return;
    }
    if (!rule.Analog) {
        FResult.Rules.Alarms.push_back(rule);
        return;
    }
    for (const auto& [condition, limitKey] : limits) {
        TAlarmRule alarm = rule;
        alarm.Settings.Condition = condition;
        alarm.Settings.Condition.Deadband = deadband;
        alarm.Id = section.Name + "." + std::string(KindSuffix(condition.Kind));
        alarm.Text = rule.Text + " (" + limitKey->Name + ")";
        if (!FIds.insert(LowerCase(alarm.Id)).second) {
            Fault(section.Line, "alarm " + alarm.Id + " is defined twice");
            continue;
        }
        FResult.Rules.Alarms.push_back(alarm);
    }
}

TRulesResult TParser::Run(const std::string& text) {
    const TIniDocument document(text);
    std::vector<TSection> sections;
    std::optional<TSection> general;
    TSection* current = nullptr;
    std::map<std::string, int> sectionLines;
    const auto& lines = document.Lines();
    for (size_t i = 0; i < lines.size(); ++i) {
        const auto& line = lines[i];
        const int number = static_cast<int>(i + 1);
        switch (line.Kind) {
            case TIniDocument::TLineKind::Section: {
                current = nullptr;
                const std::string name(line.Name);
                const std::string lower = LowerCase(name);
                if (const auto seen = sectionLines.find(lower); seen != sectionLines.end()) {
                    Fault(number, "[" + name + "] appears twice (first on line " +
                                      std::to_string(seen->second) + ")");
                    break;
                }
                sectionLines[lower] = number;
                if (SameText(name, "General")) {
                    general = TSection{name, number, {}};
                    current = &*general;
                } else if (!ValidId(name)) {
                    Fault(number,
                          "[" + name + "]: an alarm's name holds 1 to 64 of A-Z a-z 0-9 . _ -");
                } else if (Reserved(name)) {
                    Fault(number, "[" + name + "] is the name of one of the plant's own alarms");
                } else {
                    sections.push_back(TSection{name, number, {}});
                    current = &sections.back();
                }
                break;
            }
            case TIniDocument::TLineKind::Key: {
                if (sectionLines.empty()) {
                    Fault(number, "a key before the first section");
                    break;
                }
                if (current == nullptr) {
                    break;  // the keys of a faulty section were reported with its header
                }
                const std::string lower = LowerCase(line.Name);
                const bool isGeneral = general && current == &*general;
                const auto matches = [&](const char* name) { return lower == name; };
                const bool valid =
                    isGeneral ? std::any_of(std::begin(GeneralKeys), std::end(GeneralKeys), matches)
                              : std::any_of(std::begin(RuleKeys), std::end(RuleKeys), matches);
                if (!valid) {
                    Fault(number,
                          "unknown key " + Quoted(line.Name) + " in [" + current->Name + "]");
                    break;
                }
                if (const auto seen = current->Keys.find(lower); seen != current->Keys.end()) {
                    Fault(number, std::string(line.Name) + " given twice (first on line " +
                                      std::to_string(seen->second.Line) + ")");
                    break;
                }
                current->Keys[lower] = TKey{WithoutComment(document.Value(line)), number};
                break;
            }
            case TIniDocument::TLineKind::Other: {
                const auto trimmed = platform::Trim(
                    std::string_view(document.Text()).substr(line.Begin, line.End - line.Begin));
                const bool bom = number == 1 && trimmed == "\xEF\xBB\xBF";
                if (!trimmed.empty() && trimmed.front() != ';' && !bom) {
                    Fault(number, "not a [section], KEY=VALUE or ; comment: " +
                                      Quoted(trimmed.substr(0, 40)));
                }
                break;
            }
        }
    }
    if (general) {
        General(*general);
    }
    for (const auto& section : sections) {
        if (!section.Keys.contains("highhigh") && !section.Keys.contains("high") &&
            !section.Keys.contains("low") && !section.Keys.contains("lowlow") &&
            !FIds.insert(LowerCase(section.Name)).second) {
            Fault(section.Line, "alarm " + section.Name + " is defined twice");
            continue;
        }
        Section(section);
    }
    // Faults in file order, whatever pass found them.
    std::stable_sort(FResult.Errors.begin(), FResult.Errors.end(),
                     [this](const std::string& a, const std::string& b) {
                         const auto line = [this](const std::string& text) {
                             return std::atoi(text.c_str() + FFileName.size() + 1);
                         };
                         return line(a) < line(b);
                     });
    if (!FResult.Ok()) {
        FResult.Rules.Alarms.clear();
    }
    return std::move(FResult);
}

}  // namespace

TRulesResult ParseRules(const std::string& text, const std::string& fileName,
                        const TKindLookup& kindOf) {
    return TParser(fileName, kindOf).Run(text);
}

TRulesResult ReadRulesFile(const std::string& fileName, const TKindLookup& kindOf) {
    const platform::TFileContent content = platform::ReadWholeFile(fileName);
    if (content.State != platform::TFileContent::TState::Read) {
        TRulesResult result;
        result.Errors.push_back(fileName + ": " +
                                (content.State == platform::TFileContent::TState::Missing
                                     ? "missing"
                                     : content.Reason));
        return result;
    }
    return ParseRules(content.Text, fileName, kindOf);
}

}  // namespace kvtalarm
