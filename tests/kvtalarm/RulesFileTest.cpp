// The rules file: what a good file gives, and one row per fault with the FILE:LINE it names.
#include <gtest/gtest.h>

#include <fstream>

#include "RulesFile.h"
#include "kvtsh/include/KVTSh.h"
#include "tests/support/TTempDir.h"

namespace kvtalarm {
namespace {

int KindOf(const std::string& name) {
    if (name.starts_with("AI_")) {
        return KVTSH_KIND_ANALOG;
    }
    if (name.starts_with("DI_") || name.starts_with("DO_")) {
        return KVTSH_KIND_BYTE;
    }
    return 0;
}

TEST(RulesFile, GoodFile) {
    const TRulesResult result = ParseRules(
        "; example\r\n"
        "[General]\r\n"
        "LongestShelveMinutes=60\r\n"
        "[Door.D1]\r\n"
        "Variable=DI_003\r\n"
        "AlarmValue=0 ; the contact opens\r\n"
        "Priority=2\r\n"
        "Text=Door D1 open\r\n"
        "OnDelayMs=2000\r\n"
        "SuppressWhen=DO_000=0\r\n"
        "[Tank.T1]\n"
        "Variable=AI_03\n"
        "LowLow=0,5\n"
        "High=8\n"
        "HighHigh=9.5\n"
        "Deadband=0.2\n"
        "OffDelayMs=100\n"
        "InService=0\n",
        "rules.ini", KindOf);
    ASSERT_TRUE(result.Ok()) << result.Errors.front();
    EXPECT_EQ(result.Rules.LongestShelve, 3600 * 1000);
    const auto& alarms = result.Rules.Alarms;
    ASSERT_EQ(alarms.size(), 4u);
    EXPECT_EQ(alarms[0].Id, "Door.D1");
    EXPECT_EQ(alarms[0].Text, "Door D1 open");
    EXPECT_EQ(alarms[0].Priority, 2);
    EXPECT_FALSE(alarms[0].Analog);
    EXPECT_EQ(alarms[0].Settings.Condition.Limit, 0);
    EXPECT_EQ(alarms[0].Settings.OnDelay, 2000);
    EXPECT_EQ(alarms[0].SuppressVariable, "DO_000");
    EXPECT_EQ(alarms[0].SuppressValue, 0);
    EXPECT_EQ(alarms[0].Line, 4);
    EXPECT_EQ(alarms[1].Id, "Tank.T1.LL");
    EXPECT_EQ(alarms[1].Settings.Condition.Limit, 0.5);
    EXPECT_EQ(alarms[1].Text, "Tank.T1 (LowLow)");
    EXPECT_EQ(alarms[2].Id, "Tank.T1.H");
    EXPECT_EQ(alarms[3].Id, "Tank.T1.HH");
    EXPECT_EQ(alarms[3].Settings.Condition.Kind, TCondition::TKind::HighHigh);
    EXPECT_EQ(alarms[3].Settings.Condition.Deadband, 0.2);
    EXPECT_EQ(alarms[3].Settings.OffDelay, 100);
    EXPECT_FALSE(alarms[3].InService);
    EXPECT_EQ(alarms[3].Priority, 3);
}

struct TFaultCase {
    const char* Name;
    const char* Text;
    const char* Error;  // the first error
};

class RulesFaultTest : public testing::TestWithParam<TFaultCase> {};

TEST_P(RulesFaultTest, NamesFileAndLine) {
    const TRulesResult result = ParseRules(GetParam().Text, "r.ini", KindOf);
    ASSERT_FALSE(result.Ok());
    EXPECT_EQ(result.Errors.front(), GetParam().Error);
    EXPECT_TRUE(result.Rules.Alarms.empty()) << "a faulty file gives no rules at all";
}

const TFaultCase FaultCases[] = {
    {"UnknownVariable", "[A]\nVariable=XY_1\n", "r.ini:2: unknown variable \"XY_1\""},
    {"NoVariable", "[A]\nText=x\n", "r.ini:1: [A] names no Variable"},
    {"LimitOrder", "[A]\nVariable=AI_00\nHigh=5\nLow=5\n", "r.ini:3: High=5 must lie above Low=5"},
    {"LimitOrderHighHigh", "[A]\nVariable=AI_00\nHighHigh=5\nHigh=6\n",
     "r.ini:3: HighHigh=5 must lie above High=6"},
    {"NegativeOnDelay", "[A]\nVariable=DI_000\nOnDelayMs=-1\n",
     "r.ini:3: OnDelayMs must lie in 0..86400000, not -1"},
    {"NegativeOffDelay", "[A]\nVariable=DI_000\nOffDelayMs=-5\n",
     "r.ini:3: OffDelayMs must lie in 0..86400000, not -5"},
    {"NegativeDeadband", "[A]\nVariable=AI_00\nHigh=1\nDeadband=-0.1\n",
     "r.ini:4: Deadband must not be negative: -0.1"},
    {"PriorityRange", "[A]\nVariable=DI_000\nPriority=5\n",
     "r.ini:3: Priority must lie in 1..4, not 5"},
    {"AnalogWithoutLimit", "[A]\nVariable=AI_00\n",
     "r.ini:1: [A] on the analog variable AI_00 needs a limit (HighHigh, High, Low or LowLow)"},
    {"BinaryWithLimit", "[A]\nVariable=DI_000\nHigh=1\n",
     "r.ini:1: [A]: limits need an analog variable; DI_000 is binary (use AlarmValue)"},
    {"LimitNotNumber", "[A]\nVariable=AI_00\nHigh=1x\n", "r.ini:3: High is not a number: \"1x\""},
    {"UnknownKey", "[A]\nVariable=DI_000\nColour=red\n", "r.ini:3: unknown key \"Colour\" in [A]"},
    {"RepeatedKey", "[A]\nVariable=DI_000\nVariable=DI_001\n",
     "r.ini:3: Variable given twice (first on line 2)"},
    {"RepeatedSection", "[A]\nVariable=DI_000\n[a]\nVariable=DI_001\n",
     "r.ini:3: [a] appears twice (first on line 1)"},
    {"BadName", "[A/B]\nVariable=DI_000\n",
     "r.ini:1: [A/B]: an alarm's name holds 1 to 64 of A-Z a-z 0-9 . _ -"},
    {"ReservedName", "[link-down]\nVariable=DI_000\n",
     "r.ini:1: [link-down] is the name of one of the plant's own alarms"},
    {"DuplicateAfterSuffix", "[A]\nVariable=AI_00\nHigh=1\n[A.H]\nVariable=DI_000\n",
     "r.ini:4: alarm A.H is defined twice"},
    {"SuppressUnknown", "[A]\nVariable=DI_000\nSuppressWhen=ZZ=1\n",
     "r.ini:3: unknown variable \"ZZ\" in SuppressWhen"},
    {"SuppressNoValue", "[A]\nVariable=DI_000\nSuppressWhen=DI_001\n",
     "r.ini:3: SuppressWhen needs NAME=VALUE, not \"DI_001\""},
    {"KeyBeforeSection", "Variable=DI_000\n", "r.ini:1: a key before the first section"},
    {"Garbage", "[A]\nVariable=DI_000\nthis is not ini\n",
     "r.ini:3: not a [section], KEY=VALUE or ; comment: \"this is not ini\""},
    {"GeneralRange", "[General]\nLongestShelveMinutes=0\n",
     "r.ini:2: LongestShelveMinutes must lie in 1..10080, not 0"},
};

INSTANTIATE_TEST_SUITE_P(Table, RulesFaultTest, testing::ValuesIn(FaultCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(RulesFile, EveryFaultInFileOrder) {
    // [General] is read before the rules, yet its fault is told in its place in the file.
    const TRulesResult result = ParseRules(
        "[A]\nVariable=NOPE\n[B]\nVariable=AI_01\nHigh=2\nLow=3\n[General]\nIndicatorStillMs=1\n",
        "r.ini", KindOf);
    const std::vector<std::string> expected{
        "r.ini:2: unknown variable \"NOPE\"", "r.ini:5: High=2 must lie above Low=3",
        "r.ini:8: IndicatorStillMs must lie in 100..60000, not 1"};
    EXPECT_EQ(result.Errors, expected);
}

TEST(RulesFile, MissingFile) {
    const TTempDir dir;
    const std::string path = dir.Path() + "/none.ini";
    const TRulesResult result = ReadRulesFile(path, KindOf);
    ASSERT_EQ(result.Errors.size(), 1u);
    EXPECT_EQ(result.Errors[0], path + ": missing");
}

}  // namespace
}  // namespace kvtalarm
