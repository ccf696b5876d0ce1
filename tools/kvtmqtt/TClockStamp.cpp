#include "TClockStamp.h"

#include <algorithm>

namespace kvtmqtt {

namespace {

constexpr size_t MaxInstance = 64;
constexpr size_t MaxDigits = 18;  // below 2^63: no overflow

}  // namespace

TClockStamp TClockStamp::At(std::string instance, std::chrono::steady_clock::time_point now) {
    const auto ms = std::chrono::floor<std::chrono::milliseconds>(now.time_since_epoch());
    return TClockStamp{std::move(instance), ms.count()};
}

std::optional<TClockStamp> TClockStamp::Parse(std::string_view text) {
    const size_t blank = text.find(' ');
    if (blank == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view instance = text.substr(0, blank);
    const std::string_view digits = text.substr(blank + 1);
    const auto visible = [](char c) { return c > ' ' && c < '\x7F'; };
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (instance.empty() || instance.size() > MaxInstance ||
        !std::all_of(instance.begin(), instance.end(), visible) || digits.empty() ||
        digits.size() > MaxDigits || !std::all_of(digits.begin(), digits.end(), digit)) {
        return std::nullopt;
    }
    TClockStamp stamp{std::string(instance), 0};
    for (const char c : digits) {
        stamp.Ms = stamp.Ms * 10 + (c - '0');
    }
    return stamp;
}

std::string TClockStamp::Text() const {
    return Instance + " " + std::to_string(Ms);
}

}  // namespace kvtmqtt
