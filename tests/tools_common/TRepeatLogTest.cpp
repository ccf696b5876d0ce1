#include "tools/common/TRepeatLog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace std::chrono_literals;
using tools::TRepeatLog;

namespace {

class TRepeatLogTest : public testing::Test {
  protected:
    std::vector<std::string> FLines;
    TRepeatLog FLog{[this](const std::string& line) { FLines.push_back(line); }};
    const TRepeatLog::TClock::time_point FT0{};
};

// A flood of one cause: its first line, then one summary a minute, whatever the rate.
TEST_F(TRepeatLogTest, AFloodBecomesOneLineAndOneCountAMinute) {
    for (int i = 0; i < 100000; ++i) {
        FLog.Report("not writable", "refused " + std::to_string(i), FT0 + i * 100us);
    }
    EXPECT_EQ(FLines, std::vector<std::string>{"refused 0"});
    FLog.Flush(FT0 + 59s);
    EXPECT_EQ(FLines.size(), 1u) << "the minute is not over";
    FLog.Flush(FT0 + 60s);
    EXPECT_EQ(FLines.back(), "refused 0 ... 99999 more times in the last minute");
    FLog.Flush(FT0 + 200s);
    EXPECT_EQ(FLines.size(), 2u) << "nothing new, nothing said";
    FLog.Report("not writable", "refused again", FT0 + 201s);
    EXPECT_EQ(FLines.back(), "refused again") << "after a quiet minute it is news again";
}

TEST_F(TRepeatLogTest, CausesAreCountedApartAndASingleRepeatIsSaidSo) {
    FLog.Report("a", "a first", FT0);
    FLog.Report("b", "b first", FT0 + 1s);
    FLog.Report("a", "a second", FT0 + 2s);
    FLog.Report("c", "c first", FT0 + 61s);  // a report also closes the minutes that are over
    EXPECT_EQ(FLines,
              (std::vector<std::string>{"a first", "b first",
                                        "a first ... 1 more time in the last minute", "c first"}));
}

// A peer that makes up a new cause each time cannot fill the log: beyond the table's room all
// further causes share one entry.
TEST_F(TRepeatLogTest, InventedCausesAreBounded) {
    for (int i = 0; i < 10000; ++i) {
        FLog.Report("cause " + std::to_string(i), "line " + std::to_string(i), FT0);
    }
    ASSERT_EQ(FLines.size(), TRepeatLog::MaxCauses);
    FLog.Flush(FT0 + 60s);
    EXPECT_EQ(FLines.back(), "line 255 ... " + std::to_string(10000 - TRepeatLog::MaxCauses) +
                                 " more times in the last minute");
}

}  // namespace
