#include "TimeText.h"

#include <charconv>
#include <cstdio>
#include <ctime>

namespace kvt {

namespace {

// 100000 days: far enough back for any store, and no overflow on the way.
constexpr int64_t MostBackMs = 100000 * 86400000LL;

bool Digits(std::string_view text, size_t at, size_t count, int& out) {
    if (at + count > text.size()) {
        return false;
    }
    out = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
        out = out * 10 + (text[i] - '0');
    }
    return true;
}

}  // namespace

std::optional<int64_t> ParseTime(std::string_view text, int64_t nowMs) {
    if (text == "now") {
        return nowMs;
    }
    if (!text.empty() && text[0] == '@') {
        int64_t ms = 0;
        auto [end, error] = std::from_chars(text.data() + 1, text.data() + text.size(), ms);
        if (text.size() < 2 || error != std::errc() || end != text.data() + text.size()) {
            return std::nullopt;
        }
        return ms;
    }
    if (!text.empty() && text[0] == '-') {
        int64_t count = 0;
        auto [end, error] = std::from_chars(text.data() + 1, text.data() + text.size() - 1, count);
        if (text.size() < 3 || error != std::errc() || end != text.data() + text.size() - 1 ||
            count < 0) {
            return std::nullopt;
        }
        int64_t unit = 0;
        switch (text.back()) {
            case 's':
                unit = 1000;
                break;
            case 'm':
                unit = 60 * 1000;
                break;
            case 'h':
                unit = 3600 * 1000;
                break;
            case 'd':
                unit = 24 * 3600 * 1000LL;
                break;
            default:
                return std::nullopt;
        }
        if (count > MostBackMs / unit) {
            return std::nullopt;
        }
        return nowMs - count * unit;
    }
    std::tm parts{};
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millis = 0;
    if (!Digits(text, 0, 4, year) || text.size() < 16 || text[4] != '-' ||
        !Digits(text, 5, 2, month) || text[7] != '-' || !Digits(text, 8, 2, day) ||
        (text[10] != 'T' && text[10] != ' ') || !Digits(text, 11, 2, hour) || text[13] != ':' ||
        !Digits(text, 14, 2, minute)) {
        return std::nullopt;
    }
    size_t at = 16;
    if (at < text.size() && text[at] == ':') {
        if (!Digits(text, at + 1, 2, second)) {
            return std::nullopt;
        }
        at += 3;
        if (at < text.size() && text[at] == '.') {
            if (!Digits(text, at + 1, 3, millis)) {
                return std::nullopt;
            }
            at += 4;
        }
    }
    bool utc = at < text.size() && text[at] == 'Z';
    if (at + (utc ? 1 : 0) != text.size() || month < 1 || month > 12 || day < 1 || day > 31 ||
        hour > 23 || minute > 59 || second > 60) {
        return std::nullopt;
    }
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    parts.tm_isdst = -1;
    std::time_t seconds = utc ? timegm(&parts) : mktime(&parts);
    if (seconds == std::time_t(-1) && !(utc && year == 1969)) {
        return std::nullopt;
    }
    return int64_t(seconds) * 1000 + millis;
}

std::string UtcText(int64_t ms) {
    int64_t seconds = ms >= 0 ? ms / 1000 : (ms - 999) / 1000;
    std::time_t whole = std::time_t(seconds);
    std::tm parts{};
    gmtime_r(&whole, &parts);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900,
                  parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                  int(ms - seconds * 1000));
    return text;
}

}  // namespace kvt
