/*
 * Runs a unit sequence against units that only log their steps, then compares the log with the
 * expected order. Each test sets which start or stop is to fail, builds the sequence from the
 * recorder's units, and calls StartAll and StopAll. The callbacks write into the recorder through
 * a pointer, so it is declared before the sequence and outlives it.
 */
#include "platform/TUnitSequence.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Four units that record their steps; the unit named in failStart/failStop raises an error.
struct TRecorder {
    std::vector<std::string> Steps;
    std::string FailStart, FailStop;

    std::vector<platform::TUnit> Units() {
        std::vector<platform::TUnit> units;
        for (const std::string name : {"Global", "iod_mem", "iod_spoj", "iod_u"}) {
            // The name is captured by value because the loop variable is gone after each round;
            // the fail settings are read through this when a step runs.
            units.push_back({name,
                             [this, name] {
                                 // Logged before the throw, so a step that fails still shows in
                                 // Steps.
                                 Steps.push_back("start " + name);
                                 if (name == FailStart) {
                                     throw std::runtime_error("start of " + name + " failed");
                                 }
                             },
                             [this, name] {
                                 Steps.push_back("stop " + name);
                                 if (name == FailStop || FailStop == "all") {
                                     throw std::runtime_error("stop of " + name + " failed");
                                 }
                             }});
        }
        // A unit without callbacks must pass through start and stop without a call; it leaves no
        // entry in Steps.
        units.push_back({"omniKVTlink", nullptr, nullptr});
        return units;
    }
};

using TSteps = std::vector<std::string>;

TEST(TUnitSequence, StartsInOrderAndStopsInReverseEachOnce) {
    TRecorder recorder;
    platform::TUnitSequence units(recorder.Units());
    EXPECT_TRUE(units.StartAll({}));
    // A second start reports success but runs nothing again, and the second stop below is just as
    // silent.
    EXPECT_TRUE(units.StartAll({}));
    units.StopAll();
    units.StopAll();
    EXPECT_EQ(recorder.Steps,
              (TSteps{"start Global", "start iod_mem", "start iod_spoj", "start iod_u",
                      "stop iod_u", "stop iod_spoj", "stop iod_mem", "stop Global"}));
    // Four recorded units plus the one without callbacks; the count is still 5 after the stops.
    EXPECT_EQ(units.StartedCount(), 5u);
}

TEST(TUnitSequence, AFailingStartStopsTheStartedUnitsItselfIncludedAndRethrows) {
    TRecorder recorder;
    // The same unit fails twice: its start error must reach the caller, while the error of its
    // clean-up stop goes to the callback.
    recorder.FailStart = "iod_mem";
    recorder.FailStop = "iod_mem";
    platform::TUnitSequence units(recorder.Units());
    std::vector<std::string> secondary;
    try {
        units.StartAll({}, [&](std::exception_ptr e) {
            try {
                std::rethrow_exception(e);
            } catch (const std::exception& error) {
                secondary.push_back(error.what());
            }
        });
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "start of iod_mem failed");
    }
    units.StopAll();  // nothing left to stop
    // iod_mem is stopped although its start threw, since it may have been half started; iod_spoj
    // and iod_u were never reached and get no stop.
    EXPECT_EQ(recorder.Steps,
              (TSteps{"start Global", "start iod_mem", "stop iod_mem", "stop Global"}));
    EXPECT_EQ(secondary, TSteps{"stop of iod_mem failed"});
}

TEST(TUnitSequence, AFailingStopDoesNotPreventTheEarlierUnitsStops) {
    TRecorder recorder;
    recorder.FailStop = "all";
    platform::TUnitSequence units(recorder.Units());
    units.StartAll({});
    int secondary = 0;
    try {
        units.StopAll([&](std::exception_ptr) { ++secondary; });
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "stop of iod_u failed");  // the first one
    }
    // All four stops throw: the first error is rethrown at the end, the other three go to the
    // callback.
    EXPECT_EQ(secondary, 3);
    EXPECT_EQ(TSteps(recorder.Steps.end() - 4, recorder.Steps.end()),
              (TSteps{"stop iod_u", "stop iod_spoj", "stop iod_mem", "stop Global"}));
}

TEST(TUnitSequence, AStopRequestEndsTheStartAfterTheCurrentUnit) {
    TRecorder recorder;
    platform::TUnitSequence units(recorder.Units());
    // The condition turns true once Global and iod_mem are logged, so iod_spoj is not started and
    // StartAll returns false. The caller still has to call StopAll for the two that run.
    EXPECT_FALSE(units.StartAll([&] { return recorder.Steps.size() == 2; }));
    units.StopAll();
    EXPECT_EQ(recorder.Steps,
              (TSteps{"start Global", "start iod_mem", "stop iod_mem", "stop Global"}));
}

}  // namespace
