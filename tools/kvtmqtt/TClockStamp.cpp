#include "TClockStamp.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <ctime>

namespace kvtmqtt {

namespace {

constexpr size_t MaxInstance = 64;
constexpr size_t MaxDigits = 18;  // below 2^63: no overflow

// The steady clock stops while the machine is suspended: a publisher woken after an hour would
// still find a command's deadline ahead. The time the machine slept is added, so the stamps count
// as the clock since boot does. Two clocks read one after the other differ by some microseconds
// even without a sleep; a sleep is seconds long, so only a change of more than a few
// milliseconds counts, and every stamp between two sleeps gets the same amount.
std::chrono::milliseconds SleptSinceBoot() {
    static std::atomic<int64_t> known{0};
    timespec steady{};
    timespec boot{};
    clock_gettime(CLOCK_MONOTONIC, &steady);
    clock_gettime(CLOCK_BOOTTIME, &boot);
    const int64_t slept =
        (boot.tv_sec - steady.tv_sec) * 1000 + (boot.tv_nsec - steady.tv_nsec) / 1'000'000;
    int64_t last = known.load();
    if (std::abs(slept - last) > 50) {
        known.store(slept);
        last = slept;
    }
    return std::chrono::milliseconds(last);
}

}  // namespace

TClockStamp TClockStamp::At(std::string instance, std::chrono::steady_clock::time_point now) {
    const auto ms =
        std::chrono::floor<std::chrono::milliseconds>(now.time_since_epoch() + SleptSinceBoot());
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
