// The bridge's writes of the link variables, on a registry of the test's own.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "KVTSh.h"
#include "TBridgeRegistry.h"
#include "tests/support/TTempRegistry.h"

namespace kvtmodbus {
namespace {

using TChanges = std::vector<std::pair<int32_t, int32_t>>;  // variable, value, in order

uint32_t CurrentSequence() {
    uint32_t sequence = 0;
    const int32_t rc = KVTShWaitChange(0, 0, &sequence);  // a time-out when it is still 0
    EXPECT_TRUE(rc == 0 || rc == KVTSH_E_TIMEOUT) << rc;
    return sequence;
}

TChanges ChangesSince(uint32_t seen) {
    KVTShChange changes[16];
    uint32_t upTo = 0;
    const int32_t n = KVTShReadChanges(seen, changes, 16, &upTo);
    EXPECT_GE(n, 0);
    TChanges result;
    for (int32_t i = 0; i < n; ++i) {
        result.emplace_back(changes[i].id, changes[i].value);
    }
    return result;
}

// Whoever reads the link status as down never finds its indicator still on, and whoever reads
// the indicator as on finds the status up.
TEST(BridgeRegistry, LinkIndicatorIsNeverOnWhileTheStatusReadsDown) {
    TTempRegistry registry;
    TBridgeRegistry bridge("test_kvtmodbus_registry", true);
    const int32_t status = TBridgeRegistry::Id("KVTConnectStatus");
    const int32_t indicator = TBridgeRegistry::Id("KVTConnectIndikator");
    for (int round = 0; round < 2; ++round) {
        uint32_t seen = CurrentSequence();
        bridge.WriteLink(true, true);
        EXPECT_EQ(ChangesSince(seen), (TChanges{{status, 1}, {indicator, 1}}));
        seen = CurrentSequence();
        bridge.WriteLink(false, false);
        EXPECT_EQ(ChangesSince(seen), (TChanges{{indicator, 0}, {status, 0}}));
    }
}

}  // namespace
}  // namespace kvtmodbus
