#pragma once

// The registry's change log as tests read it: which variables changed to what, in order. Header
// only: the support library links nothing of ours, and every caller links the registry anyway.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "KVTSh.h"

namespace test_support {

using TChanges = std::vector<std::pair<int32_t, int32_t>>;  // variable, value, in order

inline uint32_t CurrentSequence() {
    uint32_t sequence = 0;
    const int32_t rc = KVTShWaitChange(0, 0, &sequence);  // a time-out when it is still 0
    EXPECT_TRUE(rc == 0 || rc == KVTSH_E_TIMEOUT) << rc;
    return sequence;
}

inline TChanges ChangesSince(uint32_t seen) {
    KVTShChange changes[64];
    uint32_t upTo = 0;
    const int32_t n = KVTShReadChanges(seen, changes, 64, &upTo);
    EXPECT_GE(n, 0);
    TChanges result;
    for (int32_t i = 0; i < n; ++i) {
        result.emplace_back(changes[i].id, changes[i].value);
    }
    return result;
}

}  // namespace test_support
