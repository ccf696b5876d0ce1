// What the server tells of the plant, on a clock of the test's own.
#include <gtest/gtest.h>

#include "KVTSh.h"
#include "TServedLink.h"

namespace kvtmodbus::test {
namespace {

using namespace std::chrono_literals;
using TClock = TServedLink::TClock;

TEST(ServedLinkTest, LiveOnlyWhileADriverBlinks) {
    const TClock::time_point t0 = TClock::time_point() + 100h;
    const struct {
        const char* Name;
        int32_t Driver;
        int32_t Status;
        bool Blinked;            // the indicator was seen to change at t0
        TClock::duration Since;  // asked this long after t0
        bool Live;
    } cases[] = {
        {"blinking", KVTSH_DRIVER_PRESENT, 1, true, 1s, true},
        {"at the stale time", KVTSH_DRIVER_PRESENT, 1, true, TServedLink::StaleAfter, true},
        {"hung: still past the stale time", KVTSH_DRIVER_PRESENT, 1, true,
         TServedLink::StaleAfter + 1ms, false},
        {"never seen to change", KVTSH_DRIVER_PRESENT, 1, false, 0s, false},
        {"link down", KVTSH_DRIVER_PRESENT, 0, true, 0s, false},
        {"driver gone", KVTSH_DRIVER_GONE, 1, true, 0s, false},
        {"registry lost", KVTSH_E_STALE, 1, true, 0s, false},
        // Served as it stands, whatever it says.
        {"never had a driver", KVTSH_DRIVER_NEVER, 0, false, 1h, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TServedLink link;
        if (c.Blinked) {
            link.IndikatorChanged(t0);
        }
        EXPECT_EQ(link.Live(c.Driver, c.Status, t0 + c.Since), c.Live);
        EXPECT_EQ(link.Why(c.Driver, c.Status, t0 + c.Since).empty(), c.Live);
    }
}

TEST(ServedLinkTest, ABlinkAfterAStallMakesItLiveAgain) {
    const TClock::time_point t0 = TClock::time_point() + 1h;
    TServedLink link;
    link.IndikatorChanged(t0);
    const auto later = t0 + TServedLink::StaleAfter + 1s;
    EXPECT_EQ(link.Why(KVTSH_DRIVER_PRESENT, 1, later),
              "KVTConnectIndikator unchanged for 4000 ms");
    link.IndikatorChanged(later);
    EXPECT_TRUE(link.Live(KVTSH_DRIVER_PRESENT, 1, later + 1s));

    // The clock's epoch is a reading like any other.
    TServedLink atEpoch;
    atEpoch.IndikatorChanged(TClock::time_point{});
    EXPECT_TRUE(atEpoch.Live(KVTSH_DRIVER_PRESENT, 1, TClock::time_point{} + 1s));
}

}  // namespace
}  // namespace kvtmodbus::test
