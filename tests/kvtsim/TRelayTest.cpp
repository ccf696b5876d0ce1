/*
 * Checks the relay's delay with made-up times passed to Update, so nothing sleeps. Update returns
 * the relay's state, and Deadline has a value only while a change is pending.
 */
#include "TRelay.h"

#include <gtest/gtest.h>

using kvtsim::TRelay;
using namespace std::chrono_literals;

TEST(TRelay, FollowsARequestOnlyOnceItHasStoodForTheDelay) {
    const auto t0 = TRelay::TClock::time_point{} + 1h;
    TRelay relay(50ms, false, t0);
    EXPECT_FALSE(relay.Deadline());

    // The delay runs from the call that first brings the request: 10 ms + 50 ms = 60 ms.
    EXPECT_FALSE(relay.Update(true, t0 + 10ms));
    ASSERT_TRUE(relay.Deadline());
    EXPECT_EQ(*relay.Deadline(), t0 + 60ms);
    EXPECT_FALSE(relay.Update(true, t0 + 59ms));
    EXPECT_TRUE(relay.Update(true, t0 + 60ms));
    EXPECT_FALSE(relay.Deadline());

    // A request withdrawn before the delay never moves the relay.
    EXPECT_TRUE(relay.Update(false, t0 + 100ms));
    EXPECT_TRUE(relay.Update(true, t0 + 120ms));
    EXPECT_TRUE(relay.Update(true, t0 + 500ms));
    EXPECT_FALSE(relay.Deadline());

    // A request renewed restarts the delay.
    EXPECT_TRUE(relay.Update(false, t0 + 600ms));
    EXPECT_TRUE(relay.Update(true, t0 + 620ms));
    // The delay counts from 640 ms, not from the withdrawn request at 600 ms, so the relay moves
    // at 690 ms.
    EXPECT_TRUE(relay.Update(false, t0 + 640ms));
    EXPECT_TRUE(relay.Update(false, t0 + 689ms));
    EXPECT_FALSE(relay.Update(false, t0 + 690ms));
}

TEST(TRelay, ZeroDelayFollowsAtOnce) {
    const auto t0 = TRelay::TClock::time_point{};
    TRelay relay(0ms, true, t0);
    EXPECT_FALSE(relay.Update(false, t0));
    EXPECT_TRUE(relay.Update(true, t0));
}
