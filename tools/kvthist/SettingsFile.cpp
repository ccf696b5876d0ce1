#include "SettingsFile.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "Global/ini/TIniDocument.h"

namespace kvthist {

namespace {

using TLine = Global::TIniDocument::TLine;

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = char(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

// The value without a trailing "; comment" and the blanks before it.
std::string_view Bare(std::string_view value) {
    value = value.substr(0, value.find(';'));
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) {
        value.remove_suffix(1);
    }
    return value;
}

class TParser {
  public:
    TParser(const std::string& text, const std::string& fileName)
        : FDocument(text), FFileName(fileName) {}

    TSettingsResult Run() && {
        int line = 0;
        for (const TLine& entry : FDocument.Lines()) {
            ++line;
            std::string_view text =
                std::string_view(FDocument.Text()).substr(entry.Begin, entry.End - entry.Begin);
            if (entry.Kind == Global::TIniDocument::TLineKind::Section) {
                Section(std::string(entry.Name), line);
            } else if (entry.Kind == Global::TIniDocument::TLineKind::Key) {
                Key(Lower(entry.Name), Bare(FDocument.Value(entry)), line);
            } else if (!Blank(text)) {
                Fault(line, "not a section, a setting or a comment: " + std::string(text));
            }
        }
        // What a variable's section leaves unset is [Analog]'s, wherever that section stands.
        for (auto& [name, rule] : FResult.FSettings.FRules) {
            const std::set<std::string>& set = FRuleKeys[name];
            if (!set.contains("deadband")) {
                rule.FRule.FDeadband = FResult.FSettings.FAnalog.FDeadband;
            }
            if (!set.contains("longestintervals")) {
                rule.FRule.FLongestMs = FResult.FSettings.FAnalog.FLongestMs;
            }
        }
        return std::move(FResult);
    }

  private:
    static bool Blank(std::string_view text) {
        size_t first = text.find_first_not_of(" \t");
        return first == std::string_view::npos || text[first] == ';';
    }

    void Fault(int line, const std::string& reason) {
        FResult.FFaults.push_back(FFileName + ":" + std::to_string(line) + ": " + reason);
    }

    void Section(const std::string& name, int line) {
        FSeen.clear();
        std::string lower = Lower(name);
        if (lower == "history") {
            FKind = TKind::History;
        } else if (lower == "analog") {
            FKind = TKind::Analog;
        } else if (name.empty()) {
            FKind = TKind::None;
            Fault(line, "a section without a name");
            return;
        } else {
            FKind = TKind::Variable;
            if (FResult.FSettings.FRules.contains(name)) {
                Fault(line, "[" + name + "] appears twice");
            }
            FResult.FSettings.FRules[name].FLine = line;
            FVariable = name;
        }
        if (FKind != TKind::Variable && FSections.contains(lower)) {
            Fault(line, "[" + name + "] appears twice");
        }
        FSections.insert(lower);
    }

    bool Integer(const std::string& key, std::string_view value, int line, int64_t low,
                 int64_t high, int64_t& out) {
        int64_t number = 0;
        auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
        if (value.empty() || error != std::errc() || end != value.data() + value.size() ||
            number < low || number > high) {
            Fault(line, key + ": \"" + std::string(value) + "\" is not a whole number from " +
                            std::to_string(low) + " to " + std::to_string(high));
            return false;
        }
        out = number;
        return true;
    }

    bool Real(const std::string& key, std::string_view value, int line, double& out) {
        double number = 0;
        auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
        if (value.empty() || error != std::errc() || end != value.data() + value.size() ||
            !std::isfinite(number) || number < 0) {
            Fault(line, key + ": \"" + std::string(value) + "\" is not a number of 0 or more");
            return false;
        }
        out = number;
        return true;
    }

    void Rule(TAnalogRule& rule, const std::string& key, std::string_view value, int line) {
        int64_t seconds = 0;
        if (key == "deadband") {
            Real("Deadband", value, line, rule.FDeadband);
        } else if (key == "longestintervals") {
            if (Integer("LongestIntervalS", value, line, 1, 86400, seconds)) {
                rule.FLongestMs = seconds * 1000;
            }
        } else {
            Fault(line, "unknown setting " + key + " (Deadband, LongestIntervalS)");
        }
    }

    void Key(const std::string& key, std::string_view value, int line) {
        if (!FSeen.insert(key).second) {
            Fault(line, key + " is set twice in this section");
            return;
        }
        THistSettings& s = FResult.FSettings;
        int64_t number = 0;
        switch (FKind) {
            case TKind::None:
                Fault(line, "a setting before any section");
                return;
            case TKind::Analog:
                Rule(s.FAnalog, key, value, line);
                return;
            case TKind::Variable:
                Rule(s.FRules[FVariable].FRule, key, value, line);
                FRuleKeys[FVariable].insert(key);
                return;
            case TKind::History:
                break;
        }
        if (key == "database") {
            s.FDatabase = std::string(value);
        } else if (key == "plant") {
            s.FPlant = std::string(value);
        } else if (key == "queue") {
            s.FQueue = std::string(value);
        } else if (key == "queuelimitmb") {
            if (Integer("QueueLimitMb", value, line, 1, 1 << 20, number)) {
                s.FQueueLimitMb = uint64_t(number);
            }
        } else if (key == "flushms") {
            Integer("FlushMs", value, line, 100, 60000, s.FFlushMs);
        } else if (key == "staleafterms") {
            Integer("StaleAfterMs", value, line, 500, 600000, s.FStaleAfterMs);
        } else if (key == "rawdays") {
            Integer("RawDays", value, line, 0, 100000, s.FRawDays);
        } else if (key == "aggregatedays") {
            Integer("AggregateDays", value, line, 0, 100000, s.FAggregateDays);
        } else {
            Fault(line, "unknown setting " + key +
                            " (Database, Plant, FlushMs, StaleAfterMs, RawDays, AggregateDays, "
                            "Queue, QueueLimitMb)");
        }
    }

    enum class TKind { None, History, Analog, Variable };

    Global::TIniDocument FDocument;
    std::string FFileName;
    TSettingsResult FResult;
    TKind FKind = TKind::None;
    std::string FVariable;
    std::set<std::string> FSeen;
    std::set<std::string> FSections;
    std::map<std::string, std::set<std::string>> FRuleKeys;
};

}  // namespace

TSettingsResult ParseSettings(const std::string& text, const std::string& fileName) {
    return TParser(text, fileName).Run();
}

TSettingsResult ReadSettingsFile(const std::string& fileName, bool mustExist) {
    std::ifstream in(fileName, std::ios::binary);
    if (!in) {
        TSettingsResult result;
        if (mustExist || errno != ENOENT) {
            result.FFaults.push_back(fileName + ": cannot be read: " + std::strerror(errno));
        }
        return result;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return ParseSettings(text.str(), fileName);
}

}  // namespace kvthist
