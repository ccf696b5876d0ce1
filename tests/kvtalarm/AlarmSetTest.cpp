// The whole set: the plant's truth decides whether rule alarms are known, the plant's own alarms
// are raised, a changed rules file keeps the states of the alarms it keeps.
#include <gtest/gtest.h>

#include <map>

#include "RulesFile.h"
#include "TAlarmSet.h"
#include "kvtsh/include/KVTSh.h"

namespace kvtalarm {
namespace {

const std::map<std::string, int32_t> Ids{{"DI_000", 10}, {"DI_001", 11}, {"AI_00", 20}};

TRules Rules(const std::string& text) {
    const auto kind = [](const std::string& name) {
        return !Ids.contains(name)      ? 0
               : name.starts_with("AI") ? KVTSH_KIND_ANALOG
                                        : KVTSH_KIND_BYTE;
    };
    TRulesResult result = ParseRules(text, "r.ini", kind);
    EXPECT_TRUE(result.Ok()) << (result.Ok() ? "" : result.Errors.front());
    return result.Rules;
}

class AlarmSetTest : public testing::Test {
  protected:
    AlarmSetTest()
        : FSet(
              Rules("[General]\nIndicatorStillMs=1000\n"
                    "[Door]\nVariable=DI_000\nSuppressWhen=DI_001=1\n"
                    "[Level]\nVariable=AI_00\nHigh=100\n"),
              [](const std::string& name) {
                  const auto it = Ids.find(name);
                  return it == Ids.end() ? -1 : it->second;
              },
              TEngineeringScale()) {}

    std::string State(const std::string& id) const {
        const TAlarmEntry* entry = FSet.Find(id);
        return entry == nullptr ? "none" : std::string(StateName(entry->Alarm.State()));
    }
    // The plant comes up: driver, link, a first blink, readings.
    void Live(TMs now) {
        FSet.SetValue(10, 0, now);
        FSet.SetValue(11, 0, now);
        FSet.SetValue(20, 50, now);
        FSet.SetPlant(true, true, now);
        FSet.IndikatorChanged(now);
    }

    TAlarmSet FSet;
};

TEST_F(AlarmSetTest, RuleAlarmsUnknownUntilThePlantIsLive) {
    FSet.SetValue(10, 1, 0);
    FSet.SetPlant(false, false, 0);
    EXPECT_EQ(State("Door"), "unknown");
    EXPECT_EQ(State(DriverGoneId), "unacknowledged");
    EXPECT_EQ(State(LinkDownId), "unacknowledged");
    FSet.SetPlant(true, true, 10);
    EXPECT_EQ(State("Door"), "unknown") << "no blink seen yet";
    Live(20);
    EXPECT_EQ(State("Door"), "normal");
    EXPECT_EQ(State("Level.H"), "normal");
    EXPECT_EQ(State(DriverGoneId), "returned-unacknowledged");
    EXPECT_TRUE(FSet.Live());
}

TEST_F(AlarmSetTest, StandingIndicatorRaisesAndTakesThePlantDown) {
    Live(0);
    FSet.SetValue(10, 1, 10);
    EXPECT_EQ(State("Door"), "unacknowledged");
    EXPECT_EQ(FSet.Deadline(), 1000);
    FSet.Tick(999);
    EXPECT_EQ(State(IndicatorStillId), "normal");
    FSet.Tick(1000);
    EXPECT_EQ(State(IndicatorStillId), "unacknowledged");
    EXPECT_EQ(State("Door"), "unknown");
    FSet.IndikatorChanged(1100);
    EXPECT_EQ(State(IndicatorStillId), "returned-unacknowledged");
    EXPECT_EQ(State("Door"), "unacknowledged") << "still unacknowledged after the outage";
}

TEST_F(AlarmSetTest, ReadingsAndSuppressionReachTheirAlarms) {
    Live(0);
    FSet.SetValue(20, 150, 1);
    EXPECT_EQ(State("Level.H"), "unacknowledged");
    FSet.SetValue(10, 1, 2);
    FSet.SetValue(11, 1, 3);
    EXPECT_EQ(State("Door"), "suppressed");
    const auto events = FSet.TakeEvents();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().Id, "Door");
    EXPECT_EQ(events.back().Transition.To, TAlarmState::Suppressed);
    EXPECT_TRUE(FSet.TakeEvents().empty());
}

TEST_F(AlarmSetTest, ActionsOnUnknownAlarm) {
    EXPECT_EQ(FSet.Acknowledge("Nope", 0), std::nullopt);
    EXPECT_EQ(FSet.Shelve("Nope", 10, 0), std::nullopt);
    EXPECT_EQ(FSet.Unshelve("Nope", 0), std::nullopt);
}

TEST_F(AlarmSetTest, ReplaceKeepsStateOfKeptAlarms) {
    Live(0);
    FSet.SetValue(10, 1, 1);
    FSet.SetValue(20, 150, 1);
    ASSERT_EQ(FSet.Acknowledge("Door", 2), TActionResult::Done);
    FSet.Replace(Rules("[Door]\nVariable=DI_000\nPriority=1\n[New]\nVariable=DI_001\n"), 3);
    EXPECT_EQ(State("Door"), "acknowledged");
    EXPECT_EQ(FSet.Find("Door")->Rule.Priority, 1);
    EXPECT_EQ(State("New"), "normal");
    EXPECT_EQ(State("Level.H"), "none");
    EXPECT_EQ(FSet.Rules().IndicatorStill, 3000) << "the new file's defaults";
}

}  // namespace
}  // namespace kvtalarm
