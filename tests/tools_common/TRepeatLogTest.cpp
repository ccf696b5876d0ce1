#include "tools/common/TRepeatLog.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// A fault that clears (an output taken again, a link back) has its count said at once, and the
// next time it is news again.
TEST_F(TRepeatLogTest, AClearedCauseIsCountedNowAndIsNewsAgain) {
    for (int i = 0; i < 1000; ++i) {
        FLog.Report("A", FT0 + i * 10ms);
        if (i == 500) {
            FLog.Report("B", FT0 + i * 10ms);
        }
        FLog.Flush(FT0 + i * 10ms);
    }
    EXPECT_EQ(FLines, (std::vector<std::string>{"A", "B"}));
    FLog.Clear("A");
    EXPECT_EQ(FLines.back(), "A ... 999 more times in the last minute");
    FLog.Clear("A");
    FLog.Clear("never seen");
    EXPECT_EQ(FLines.size(), 3u) << "nothing more to say of them";
    FLog.Report("A", FT0 + 11s);
    EXPECT_EQ(FLines.back(), "A");
    FLog.Report("A", FT0 + 12s);
    FLog.Report("B", FT0 + 12s);
    FLog.ClearAll();
    ASSERT_EQ(FLines.size(), 6u);
    std::sort(FLines.begin() + 4, FLines.end());  // the causes in no particular order
    EXPECT_EQ(FLines[4], "A ... 1 more time in the last minute");
    EXPECT_EQ(FLines[5], "B ... 1 more time in the last minute");
    FLog.Report("B", FT0 + 13s);
    EXPECT_EQ(FLines.back(), "B");
}

// A peer that makes up a new cause each time cannot fill the log: beyond the table's room all
// further causes share one entry.
TEST_F(TRepeatLogTest, InventedCausesAreBounded) {
    for (int i = 0; i < 10000; ++i) {
        FLog.Report("cause " + std::to_string(i), "line " + std::to_string(i), FT0);
    }
    ASSERT_EQ(FLines.size(), TRepeatLog::MaxCauses);
    FLog.Flush(FT0 + 60s);
    // Counted as the further causes they are, not as repeats of the line that came first.
    EXPECT_EQ(FLines.back(), "lines of further causes ... " +
                                 std::to_string(10000 - TRepeatLog::MaxCauses) +
                                 " more times in the last minute");
}

// Refusals of one reason for many variables: still one line and one count a minute, and the
// count says which variables they were.
TEST_F(TRepeatLogTest, RepeatsAreCountedBySubject) {
    FLog.Report("not writable", "DO_000", "refused DO_000", FT0);
    FLog.Report("not writable", "DO_000", "refused DO_000", FT0 + 1s);
    FLog.Flush(FT0 + 60s);
    EXPECT_EQ(FLines.back(), "refused DO_000 ... 1 more time in the last minute")
        << "repeats of its own subject only: nothing more to say";

    FLog.Report("not writable", "DO_000", "refused DO_000", FT0 + 61s);
    for (int i = 0; i < 20; ++i) {
        const std::string name = "DO_00" + std::to_string(i % 10);
        FLog.Report("not writable", name, "refused " + name, FT0 + 62s);
    }
    FLog.Report("not writable", "DO_005", "refused DO_005", FT0 + 63s);
    EXPECT_EQ(FLines.size(), 3u);
    FLog.Flush(FT0 + 121s);
    EXPECT_EQ(FLines.back(),
              "refused DO_000 ... 21 more times in the last minute (DO_000 2, DO_001 2, DO_002 2, "
              "DO_003 2, DO_004 2, DO_005 3, DO_006 2, DO_007 2, 4 of others)");
}

// An orderly end says what is still counted.
TEST_F(TRepeatLogTest, TheEndSaysWhatIsPending) {
    std::vector<std::string> lines;
    {
        TRepeatLog log([&](const std::string& line) { lines.push_back(line); });
        log.Report("retained", "DO_001", "refused DO_001", FT0);
        log.Report("retained", "DO_002", "refused DO_002", FT0 + 1s);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "refused DO_001",
                         "refused DO_001 ... 1 more time in the last minute (DO_002 1)"}));
}

}  // namespace
