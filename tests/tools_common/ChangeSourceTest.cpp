#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "KVTSh.h"
#include "tests/support/TTempRegistry.h"
#include "tools/common/TChangeSource.h"

using tools::TChangeSource;

// A registry nobody has written yet (change sequence 0) is followed through the notification,
// not sampled, and the first change made in it is told.
TEST(ChangeSource, FollowsTheNotificationFromAFreshRegistry) {
    TTempRegistry registry;
    ASSERT_EQ(KVTShOpen(nullptr), 0);
    {
        TChangeSource changes;
        EXPECT_TRUE(changes.Notified());
        const int32_t id = KVTShGetIdentVarName("DO_007");
        ASSERT_GE(id, 0);
        const int32_t one = 1;
        ASSERT_EQ(KVTShWriteVar(id, &one), 0);
        EXPECT_EQ(changes.Wait(std::chrono::milliseconds(1000)), std::vector<int32_t>{id});
    }
    KVTShClose();
}
