// The bridge's writes of the link variables, on a registry of the test's own.
#include <gtest/gtest.h>

#include "TBridgeRegistry.h"
#include "tests/support/RegistryChanges.h"
#include "tests/support/TTempRegistry.h"

namespace kvtmodbus {
namespace {

using test_support::ChangesSince;
using test_support::CurrentSequence;
using test_support::TChanges;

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
