#include "AlarmsText.h"

#include <algorithm>
#include <charconv>
#include <ctime>
#include <sstream>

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

bool Digits(std::string_view text, size_t at, size_t count, int& out) {
    if (at + count > text.size()) {
        return false;
    }
    const auto [end, ec] = std::from_chars(text.data() + at, text.data() + at + count, out);
    return ec == std::errc() && end == text.data() + at + count;
}

}  // namespace

std::optional<int64_t> AlarmTime(std::string_view text, int64_t nowMs) {
    if (text == "now") {
        return nowMs;
    }
    int64_t number = 0;
    if (text.size() >= 2 && (text.front() == '@' || text.front() == '-')) {
        const bool back = text.front() == '-';
        const std::string_view digits = back ? text.substr(1, text.size() - 2) : text.substr(1);
        const auto [end, ec] =
            std::from_chars(digits.data(), digits.data() + digits.size(), number);
        if (ec != std::errc() || end != digits.data() + digits.size() || number < 0) {
            return std::nullopt;
        }
        if (!back) {
            return number;
        }
        const char unit = text.back();
        const int64_t scale = unit == 's'   ? 1000
                              : unit == 'm' ? 60000
                              : unit == 'h' ? 3600000
                              : unit == 'd' ? 86400000
                                            : 0;
        if (scale == 0 || number > (int64_t{1} << 40) / scale) {
            return std::nullopt;
        }
        return nowMs - number * scale;
    }
    // YYYY-MM-DDTHH:MM[:SS[.mmm]]Z
    std::tm tm{};
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, milli = 0;
    if (text.empty() || text.back() != 'Z' || !Digits(text, 0, 4, year) || text[4] != '-' ||
        !Digits(text, 5, 2, month) || text[7] != '-' || !Digits(text, 8, 2, day) ||
        text[10] != 'T' || !Digits(text, 11, 2, hour) || text[13] != ':' ||
        !Digits(text, 14, 2, minute)) {
        return std::nullopt;
    }
    size_t at = 16;
    if (text[at] == ':') {
        if (!Digits(text, at + 1, 2, second)) {
            return std::nullopt;
        }
        at += 3;
        if (text[at] == '.') {
            if (!Digits(text, at + 1, 3, milli)) {
                return std::nullopt;
            }
            at += 4;
        }
    }
    if (at != text.size() - 1 || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 ||
        minute > 59 || second > 60) {
        return std::nullopt;
    }
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    return static_cast<int64_t>(timegm(&tm)) * 1000 + milli;
}

std::string AlarmTimeText(int64_t ms) {
    const std::time_t seconds = static_cast<std::time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>(ms - static_cast<int64_t>(seconds) * 1000));
    return text;
}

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
                << (item.State.Acknowledged ? 1 : 0) << ',' << AlarmTimeText(item.TimeMs) << "\r\n";
        } else {
            out << AlarmTimeText(item.TimeMs) << "  " << id << "  " << state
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
            out << AlarmTimeText(entry.FTimeMs) << ',' << CsvField(entry.FKind) << ','
                << CsvField(entry.FSubject) << ',' << CsvField(entry.FValue) << ','
                << CsvField(entry.FLogin) << ',' << CsvField(entry.FText) << "\r\n";
        } else {
            out << AlarmTimeText(entry.FTimeMs) << "  " << OneLine(entry.FKind) << "  "
                << OneLine(entry.FSubject) << "  " << OneLine(entry.FValue) << "  "
                << OneLine(entry.FLogin) << "  " << OneLine(entry.FText) << '\n';
        }
    }
    return out.str();
}

}  // namespace kvt
