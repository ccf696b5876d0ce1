/*
 * Runs the output relay handshake against a simulated relay and without real waiting. A sleep hook
 * takes the place of each wait, records its length and can change KVTGetOutputRelay at a chosen
 * moment, as a relay would. Afterwards the library's counters and the recorded waits show how
 * often SetOutputRelay wrote, read and waited.
 */
#include <chrono>
#include <vector>

#include "RegistryFixture.h"
#include "platform/Sleep.h"

namespace {

class RelayTest : public RegistryFixture {
  protected:
    // The hooks capture a test's local variables by reference, so none may remain installed after
    // a test that ended early.
    void TearDown() override {
        platform::SetSleepHook({});
        RegistryFixture::TearDown();
    }
};

TEST_F(RelayTest, HandshakeWritesOnceAndReadsUntilTheRelayFollows) {
    struct Case {
        const char* what;
        bool request;
        bool allowed;
        unsigned char relayBefore;
        int followsAfterWait;  // the relay takes the request during this wait; 0: never
        uint64_t writes;
        uint64_t reads;
        size_t waits;
        int32_t setOutputRelay;  // KVTSetOutputRelay afterwards (it starts at 7)
    };
    // In the "second wait" row the sequence is read, wait, read, wait, read: 3 reads and 2 waits.
    // A relay following during the fifth wait goes unseen because no sixth read comes after it.
    const Case cases[] = {
        {"follows at once", true, true, 1, 0, 1, 1, 0, 1},
        {"never follows", false, true, 1, 0, 1, 5, 5, 0},
        {"follows during the second wait", true, true, 0, 2, 1, 3, 2, 1},
        {"follows during the last wait, unseen", true, true, 0, 5, 1, 5, 5, 1},
        {"writes not allowed, relay already there", true, false, 1, 0, 0, 1, 0, 7},
        {"writes not allowed, relay elsewhere", true, false, 0, 0, 0, 5, 5, 7},
        {"a relay reading 0xFF is not a 1", true, true, 0xFF, 0, 1, 5, 5, 1},
    };
    for (const Case& c : cases) {
        AllowWrites(c.allowed);
        // 7 is neither request value, so finding it afterwards proves that nothing was written.
        Put("KVTSetOutputRelay", {7, 0, 0, 0});
        Put("KVTGetOutputRelay", {c.relayBefore, 0, 0, 0});
        std::vector<std::chrono::milliseconds> waits;
        uint64_t plantWrites = 0;  // the simulated relay's own write is not the handshake's
        platform::SetSleepHook([&](std::chrono::milliseconds duration) {
            waits.push_back(duration);
            // The wait is already recorded here, so the first one counts as 1 and a setting of 0
            // never matches.
            if (static_cast<int>(waits.size()) == c.followsAfterWait) {
                Put("KVTGetOutputRelay", {static_cast<unsigned char>(c.request), 0, 0, 0});
                ++plantWrites;
            }
        });
        const KVTShCounters before = Counters();
        iod_mem::SetOutputRelay(c.request);
        const KVTShCounters after = Counters();
        platform::SetSleepHook({});

        EXPECT_EQ(after.writes - before.writes - plantWrites, c.writes) << c.what;
        EXPECT_EQ(after.reads - before.reads, c.reads) << c.what;
        EXPECT_EQ(waits,
                  std::vector<std::chrono::milliseconds>(c.waits, std::chrono::milliseconds(100)))
            << c.what;
        EXPECT_EQ(Get("KVTSetOutputRelay"), c.setOutputRelay) << c.what;
    }
}

// A read that stores nothing must not pass for the relay having followed.
TEST(RelayClosed, ReadsThatStoreNothingNeverCountAsSuccess) {
    TTempRegistry registry;  // no KVTShOpen: every read fails without touching the buffer
    Global::WriteSignalEnable = Global::ExitButtonEnable = true;
    // Both requests are needed: an untouched buffer holding 0 or 1 would match one of them by
    // chance.
    for (bool request : {false, true}) {
        int waits = 0;
        platform::SetSleepHook([&](std::chrono::milliseconds) { ++waits; });
        iod_mem::SetOutputRelay(request);
        EXPECT_EQ(waits, 5) << request;
    }
    platform::SetSleepHook({});
    Global::WriteSignalEnable = Global::ExitButtonEnable = false;
}

}  // namespace
