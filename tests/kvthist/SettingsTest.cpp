#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/TTempDir.h"
#include "tests/support/WholeFile.h"
#include "tools/kvthist/SettingsFile.h"

using kvthist::ParseSettings;

TEST(Settings, ValuesAndDefaults) {
    auto read = ParseSettings(
        "; the historian\r\n"
        "[History]\r\n"
        "Database=/var/lib/x/h.db   ; a comment\r\n"
        "Plant=line1\r\n"
        "FlushMs=500\r\n"
        "rawdays=30\r\n"
        "[AI_03]\n"
        "Deadband=0.25\n"
        "[Analog]\n"
        "Deadband=1.5\n"
        "LongestIntervalS=60\n",
        "h.ini");
    ASSERT_EQ(read.FFaults, std::vector<std::string>{});
    const auto& s = read.FSettings;
    EXPECT_EQ(s.FDatabase, "/var/lib/x/h.db");
    EXPECT_EQ(s.FPlant, "line1");
    EXPECT_EQ(s.FFlushMs, 500);
    EXPECT_EQ(s.FRawDays, 30);
    EXPECT_EQ(s.FAggregateDays, 1825) << "untouched default";
    EXPECT_EQ(s.FAnalog.FLongestMs, 60000);
    ASSERT_TRUE(s.FRules.contains("AI_03"));
    EXPECT_EQ(s.FRules.at("AI_03").FLine, 7);
    EXPECT_DOUBLE_EQ(s.FRules.at("AI_03").FRule.FDeadband, 0.25);
    // What the channel's section leaves unset is [Analog]'s, though that section comes later.
    EXPECT_EQ(s.FRules.at("AI_03").FRule.FLongestMs, 60000);
}

TEST(Settings, EveryFaultNamesItsLine) {
    auto read = ParseSettings(
        "Plant=early\n"           // 1
        "[History]\n"             // 2
        "FlushMs=fast\n"          // 3
        "FlushMs=5\n"             // 4
        "Colour=blue\n"           // 5
        "RawDays=-1\n"            // 6
        "[AI_01]\n"               // 7
        "Deadband=-0.5\n"         // 8
        "LongestIntervalS=1e3\n"  // 9
        "Deadband=nan\n"          // 10
        "just text\n"             // 11
        "[History]\n",            // 12
        "h.ini");
    std::vector<std::string> lines;
    for (const std::string& fault : read.FFaults) {
        lines.push_back(fault.substr(0, fault.find(':', 6)));
    }
    EXPECT_EQ(lines,
              (std::vector<std::string>{"h.ini:1", "h.ini:3", "h.ini:4", "h.ini:5", "h.ini:6",
                                        "h.ini:8", "h.ini:9", "h.ini:10", "h.ini:11", "h.ini:12"}))
        << ::testing::PrintToString(read.FFaults);
}

TEST(Settings, AMissingFileIsAFaultOnlyWhenNamed) {
    TTempDir dir;
    EXPECT_TRUE(kvthist::ReadSettingsFile(dir / "none.ini", false).FFaults.empty());
    ASSERT_EQ(kvthist::ReadSettingsFile(dir / "none.ini", true).FFaults.size(), 1u);
}
