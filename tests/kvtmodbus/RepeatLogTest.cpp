// Repeated faults: logged once, then counted once a minute, forgotten after a quiet minute.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TRepeatLog.h"

namespace kvtmodbus {
namespace {

using namespace std::chrono_literals;
using TClock = TRepeatLog::TClock;

TEST(TRepeatLog, LogsOnceThenCountsEachMinute) {
    std::vector<std::string> lines;
    TRepeatLog log([&](const std::string& line) { lines.push_back(line); });
    const TClock::time_point t0{};
    // A flood of one cause and a second cause in between: two lines, not thousands.
    for (int i = 0; i < 1000; ++i) {
        log.Report("A", t0 + i * 10ms);
        if (i == 500) {
            log.Report("B", t0 + i * 10ms);
        }
        log.Tick(t0 + i * 10ms);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"A", "B"}));
    // A's minute is over: its count is told at the next tick, B had no repeats.
    log.Tick(t0 + 60s);
    EXPECT_EQ(lines.back(), "A: 999 more times in the last minute");
    EXPECT_EQ(lines.size(), 3u);
    // Repeats after that are counted anew; B, quiet for a minute, is forgotten and logged whole.
    log.Report("A", t0 + 70s);
    log.Report("B", t0 + 70s);
    EXPECT_EQ(lines.back(), "B");
    log.Report("A", t0 + 121s);
    EXPECT_EQ(lines.back(), "A: 2 more times in the last minute");
    // Cleared: the count so far is told, and the next occurrence is logged whole.
    log.Report("A", t0 + 122s);
    log.Clear("A");
    EXPECT_EQ(lines.back(), "A: 1 more time in the last minute");
    log.Report("A", t0 + 123s);
    EXPECT_EQ(lines.back(), "A");
    EXPECT_EQ(lines.size(), 7u);
}

}  // namespace
}  // namespace kvtmodbus
