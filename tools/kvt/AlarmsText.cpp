#include "AlarmsText.h"

#include <algorithm>
#include <sstream>

#include "TimeText.h"

namespace kvt {

namespace {

// RFC 4180: a field with a comma, a quote or a line end goes in quotes, quotes doubled.
std::string CsvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
        return text;
    }
    std::string out = "\"";
    for (const char c : text) {
        out += c == '"' ? "\"\"" : std::string(1, c);
    }
    return out + "\"";
}

// One line of text for the terminal: line ends and tabs become blanks.
std::string OneLine(std::string text) {
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n' || c == '\t'; }, ' ');
    return text.empty() ? "-" : text;
}

}  // namespace

std::string ActiveText(const std::map<std::string, kvtalarm::TAlarmJournal::TLast>& last,
                       bool csv) {
    std::vector<std::pair<std::string, kvtalarm::TAlarmJournal::TLast>> rows;
    for (const auto& row : last) {
        if (row.second.State.State != kvtalarm::TAlarmState::Normal) {
            rows.push_back(row);
        }
    }
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
        return a.second.TimeMs > b.second.TimeMs;
    });
    std::ostringstream out;
    if (csv) {
        out << "id,state,active,acknowledged,since\r\n";
    }
    for (const auto& [id, item] : rows) {
        const std::string state(kvtalarm::StateName(item.State.State));
        if (csv) {
            out << CsvField(id) << ',' << state << ',' << (item.State.Active ? 1 : 0) << ','
                << (item.State.Acknowledged ? 1 : 0) << ',' << UtcText(item.TimeMs) << "\r\n";
        } else {
            out << UtcText(item.TimeMs) << "  " << id << "  " << state
                << (item.State.Active ? ", active" : "")
                << (item.State.Acknowledged ? "" : ", not acknowledged") << '\n';
        }
    }
    return out.str();
}

std::string JournalText(const std::vector<store::TJournalEntry>& entries, bool csv) {
    std::ostringstream out;
    if (csv) {
        out << "time,kind,subject,value,login,text\r\n";
    }
    for (const auto& entry : entries) {
        if (csv) {
            out << UtcText(entry.FTimeMs) << ',' << CsvField(entry.FKind) << ','
                << CsvField(entry.FSubject) << ',' << CsvField(entry.FValue) << ','
                << CsvField(entry.FLogin) << ',' << CsvField(entry.FText) << "\r\n";
        } else {
            out << UtcText(entry.FTimeMs) << "  " << OneLine(entry.FKind) << "  "
                << OneLine(entry.FSubject) << "  " << OneLine(entry.FValue) << "  "
                << OneLine(entry.FLogin) << "  " << OneLine(entry.FText) << '\n';
        }
    }
    return out.str();
}

}  // namespace kvt
