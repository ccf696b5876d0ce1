// The state machine of one alarm, driven by a fake clock: every transition of the cycle, the
// delays, the deadband, shelving and its expiry, suppression, out of service, a plant that is not
// live, and what a restart brings back.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "TAlarm.h"

namespace kvtalarm {
namespace {

using TKind = TCondition::TKind;

TAlarm::TSettings Binary(TMs onDelay = 0, TMs offDelay = 0) {
    return {TCondition{TKind::Binary, 1, 0}, onDelay, offDelay, false};
}

TAlarm::TSettings Limit(TKind kind, double limit, double deadband) {
    return {TCondition{kind, limit, deadband}, 0, 0, false};
}

// Runs a script of steps, each "OP" at the clock's time:
//   @N     the clock reads N ms          vN   a reading of value N
//   u      the plant is not live         s+ / s-  suppression on / off (with the last reading)
//   t      the timers (Tick)             ack, unshelve
//   shN    shelve until N ms             oos+ / oos-  out of service / back in service
// and returns the visible states, one per transition, with "!" after a state whose condition is
// active; actions that were refused add "[reason]".
std::string RunScript(const TAlarm::TSettings& settings, const std::string& script,
                      const TAlarm::TRestored* restored = nullptr) {
    TAlarm alarm(settings);
    if (restored != nullptr) {
        alarm.Restore(*restored);
    }
    std::vector<std::string> out;
    const auto note = [&](const std::optional<TTransition>& transition) {
        if (transition) {
            out.push_back(std::string(StateName(transition->To)) + (transition->Active ? "!" : ""));
        }
    };
    const auto act = [&](TActionResult result, const std::optional<TTransition>& transition) {
        note(transition);
        if (result != TActionResult::Done) {
            out.push_back("[" + std::string(ActionText(result)) + "]");
        }
    };
    TMs now = 0;
    std::optional<double> value;
    bool suppressed = false;
    std::istringstream steps(script);
    for (std::string step; steps >> step;) {
        std::optional<TTransition> transition;
        if (step[0] == '@') {
            now = std::stoll(step.substr(1));
        } else if (step[0] == 'v') {
            value = std::stod(step.substr(1));
            note(alarm.Update(value, suppressed, now));
        } else if (step == "u") {
            value.reset();
            note(alarm.Update(value, suppressed, now));
        } else if (step == "s+" || step == "s-") {
            suppressed = step == "s+";
            note(alarm.Update(value, suppressed, now));
        } else if (step == "t") {
            note(alarm.Tick(now));
        } else if (step == "ack") {
            act(alarm.Acknowledge(now, transition), transition);
        } else if (step.starts_with("sh")) {
            act(alarm.Shelve(std::stoll(step.substr(2)), now, transition), transition);
        } else if (step == "unshelve") {
            act(alarm.Unshelve(now, transition), transition);
        } else if (step == "oos+" || step == "oos-") {
            note(alarm.SetOutOfService(step == "oos+", now));
        } else {
            ADD_FAILURE() << "unknown step " << step;
        }
    }
    std::string joined;
    for (const auto& text : out) {
        joined += (joined.empty() ? "" : " ") + text;
    }
    return joined;
}

struct TCase {
    const char* Name;
    TAlarm::TSettings Settings;
    const char* Script;
    const char* Expected;
};

class AlarmTest : public testing::TestWithParam<TCase> {};

TEST_P(AlarmTest, Transitions) {
    const TCase& row = GetParam();
    EXPECT_EQ(RunScript(row.Settings, row.Script), row.Expected) << row.Script;
}

const TCase Cases[] = {
    // The cycle.
    {"UnknownToNormal", Binary(), "v0", "normal"},
    {"UnknownToUnacknowledged", Binary(), "v1", "unacknowledged!"},
    {"NormalToUnacknowledged", Binary(), "v0 v1", "normal unacknowledged!"},
    {"UnacknowledgedToAcknowledged", Binary(), "v1 ack", "unacknowledged! acknowledged!"},
    {"AcknowledgedToNormal", Binary(), "v1 ack v0", "unacknowledged! acknowledged! normal"},
    {"UnacknowledgedToReturned", Binary(), "v1 v0", "unacknowledged! returned-unacknowledged"},
    {"ReturnedToNormalByAck", Binary(), "v1 v0 ack",
     "unacknowledged! returned-unacknowledged normal"},
    {"ReturnedToUnacknowledgedAgain", Binary(), "v1 v0 v1",
     "unacknowledged! returned-unacknowledged unacknowledged!"},
    {"AlarmValueZero",
     {TCondition{TKind::Binary, 0, 0}, 0, 0, false},
     "v1 v0",
     "normal unacknowledged!"},
    {"RepeatedReadingChangesNothing", Binary(), "v1 v1 v1", "unacknowledged!"},
    // Refused actions change nothing.
    {"AckOfNormal", Binary(), "v0 ack", "normal [already acknowledged]"},
    {"AckOfAcknowledged", Binary(), "v1 ack ack",
     "unacknowledged! acknowledged! [already acknowledged]"},
    {"UnshelveNotShelved", Binary(), "v1 unshelve", "unacknowledged! [not shelved]"},
    {"AckOfShelved", Binary(), "v1 sh100 ack",
     "unacknowledged! shelved! [not shown (shelved or suppressed): nothing to acknowledge]"},
    {"ShelveOutOfService", Binary(), "oos+ sh100", "out-of-service [out of service]"},
    // Delays.
    {"OnDelayHolds", Binary(500), "@0 v1 @499 t", "normal"},
    {"OnDelayElapses", Binary(500), "@0 v1 @499 t @500 t", "normal unacknowledged!"},
    {"OnDelayRestartsWhenConditionDrops", Binary(500), "@0 v1 @300 v0 @400 v1 @800 t @900 t",
     "normal unacknowledged!"},
    {"OffDelayHolds", Binary(0, 500), "@0 v1 @10 v0 @509 t", "unacknowledged!"},
    {"OffDelayElapses", Binary(0, 500), "@0 v1 @10 v0 @509 t @510 t",
     "unacknowledged! returned-unacknowledged"},
    {"OffDelayCancelledByReturn", Binary(0, 500), "@0 v1 @10 v0 @200 v1 @600 t", "unacknowledged!"},
    // Deadband: a high limit raises at the limit, clears only below limit - deadband.
    {"HighBelowLimit", Limit(TKind::High, 10, 1), "v9.99", "normal"},
    {"HighAtLimit", Limit(TKind::High, 10, 1), "v10", "unacknowledged!"},
    {"HighInsideDeadband", Limit(TKind::High, 10, 1), "v10 v9.5 v9 v10", "unacknowledged!"},
    {"HighBeyondDeadband", Limit(TKind::High, 10, 1), "v10 v8.99",
     "unacknowledged! returned-unacknowledged"},
    {"HighHighNoDeadband", Limit(TKind::HighHigh, 10, 0), "v10 v10 v9.999",
     "unacknowledged! returned-unacknowledged"},
    {"LowInsideDeadband", Limit(TKind::Low, 2, 0.5), "v3 v2 v2.5 v2.51",
     "normal unacknowledged! returned-unacknowledged"},
    {"LowLow", Limit(TKind::LowLow, -5, 0), "v-5", "unacknowledged!"},
    // Shelving.
    {"NormalToShelved", Binary(), "@0 v0 sh100", "normal shelved"},
    {"ShelvedExpiresToNormal", Binary(), "@0 v0 sh100 @99 t @100 t", "normal shelved normal"},
    {"ShelvedConditionRisesUnseen", Binary(), "@0 v0 sh100 @50 v1 @100 t",
     "normal shelved shelved! unacknowledged!"},
    {"ShelvedAcknowledgedRevealsUnacknowledged", Binary(), "v1 ack sh100 unshelve",
     "unacknowledged! acknowledged! shelved! unacknowledged!"},
    {"ShelvedClearsNeedsNoAck", Binary(), "v1 sh100 v0 unshelve",
     "unacknowledged! shelved! shelved normal"},
    {"ShelveAgainExtends", Binary(), "@0 v0 sh100 @50 sh300 @100 t @300 t",
     "normal shelved normal"},
    {"ShelvedWhilePlantNotLive", Binary(), "@0 v1 u sh100 @100 t",
     "unacknowledged! unknown! shelved! unknown!"},
    // Suppression by design.
    {"SuppressedWhileActive", Binary(), "v1 s+", "unacknowledged! suppressed!"},
    {"SuppressionEndsActive", Binary(), "v1 ack s+ s-",
     "unacknowledged! acknowledged! suppressed! unacknowledged!"},
    {"SuppressedClearsNeedsNoAck", Binary(), "v1 s+ v0 s-",
     "unacknowledged! suppressed! suppressed normal"},
    {"SuppressedRisesUnseen", Binary(), "v0 s+ v1", "normal suppressed suppressed!"},
    // Out of service.
    {"OutOfService", Binary(), "v1 oos+ v0 v1",
     "unacknowledged! out-of-service! out-of-service out-of-service!"},
    {"BackInServiceActive", Binary(), "v1 ack oos+ oos-",
     "unacknowledged! acknowledged! out-of-service! unacknowledged!"},
    {"OutOfServiceOverShelved", Binary(), "v0 sh100 oos+ unshelve oos-",
     "normal shelved out-of-service normal"},
    // The plant not live: unknown, never normal, and what was known is kept.
    {"NotLiveIsUnknown", Binary(), "v0 u", "normal unknown"},
    {"UnacknowledgedKeptThroughUnknown", Binary(), "v1 u v1",
     "unacknowledged! unknown! unacknowledged!"},
    {"AcknowledgedKeptThroughUnknown", Binary(), "v1 ack u v1",
     "unacknowledged! acknowledged! unknown! acknowledged!"},
    {"AckWhileUnknown", Binary(), "v1 u ack v1", "unacknowledged! unknown! acknowledged!"},
    {"ClearedWhileDown", Binary(), "v1 u v0", "unacknowledged! unknown! returned-unacknowledged"},
    {"UnknownRestartsOnDelay", Binary(500), "@0 v1 @300 u @400 v1 @600 t @899 t @900 t",
     "normal unknown normal unacknowledged!"},
    {"SuppressedUnknown", Binary(), "v1 s+ u", "unacknowledged! suppressed! unknown!"},
};

INSTANTIATE_TEST_SUITE_P(Table, AlarmTest, testing::ValuesIn(Cases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(AlarmDeadline, NamesTheNextTimerOnly) {
    TAlarm alarm(Binary(500, 0));
    alarm.Update(0.0, false, 0);
    EXPECT_EQ(alarm.Deadline(), std::nullopt);
    alarm.Update(1.0, false, 100);
    EXPECT_EQ(alarm.Deadline(), 600);
    std::optional<TTransition> transition;
    alarm.Shelve(400, 100, transition);
    EXPECT_EQ(alarm.Deadline(), 400);
    alarm.Update(std::nullopt, false, 200);  // delays wait for live values
    EXPECT_EQ(alarm.Deadline(), 400);
}

// After a restart the journal's last word comes back: an active, acknowledged alarm is not raised
// again, an unacknowledged one still waits, a shelving still ends on time.
struct TRestoreCase {
    const char* Name;
    TAlarm::TRestored Restored;
    const char* Script;
    const char* Expected;
};

class AlarmRestoreTest : public testing::TestWithParam<TRestoreCase> {};

TEST_P(AlarmRestoreTest, Transitions) {
    const TRestoreCase& row = GetParam();
    EXPECT_EQ(RunScript(Binary(500), row.Script, &row.Restored), row.Expected);
}

const TRestoreCase RestoreCases[] = {
    {"AcknowledgedStaysAcknowledged", {TAlarmState::Acknowledged, true, true, {}}, "v1 t", ""},
    {"AcknowledgedClears", {TAlarmState::Acknowledged, true, true, {}}, "@0 v0 t", "normal"},
    {"UnacknowledgedStays",
     {TAlarmState::Unacknowledged, true, false, {}},
     "v1 ack",
     "acknowledged!"},
    {"UnacknowledgedClearedMeanwhile",
     {TAlarmState::Unacknowledged, true, false, {}},
     "v0",
     "returned-unacknowledged"},
    {"ShelvedStillEnds",
     {TAlarmState::Shelved, true, true, {100}},
     "@0 v1 @100 t",
     "unacknowledged!"},
    {"NormalRaisedAfterDelay",
     {TAlarmState::Normal, false, true, {}},
     "@0 v1 @500 t",
     "unacknowledged!"},
};

INSTANTIATE_TEST_SUITE_P(Table, AlarmRestoreTest, testing::ValuesIn(RestoreCases),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace kvtalarm
