// A test's own registry, opened and with the identifier bases resolved as the start step does.
#pragma once

#include <gtest/gtest.h>

#include <array>

#include "Global/Switches.h"
#include "KVTSh.h"
#include "iod_mem/iod_mem.h"
#include "tests/support/TTempRegistry.h"

// The member FRegistry is constructed before SetUp runs, so the open finds the test's own registry
// in place. The three bases can be looked up only after that open.
class RegistryFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(KVTShOpen(nullptr), 0);
        iod_mem::AIBase = KVTShGetIdentVarName("AI_00");
        iod_mem::DIBase = KVTShGetIdentVarName("DI_000");
        iod_mem::DOBase = KVTShGetIdentVarName("DO_000");
        AllowWrites(true);
    }
    void TearDown() override {
        KVTShClose();
        // The switches are globals and outlive the test, so they go back to off.
        AllowWrites(false);
    }

    static void AllowWrites(bool allowed) {
        Global::WriteSignalEnable = allowed;
        Global::ExitButtonEnable = allowed;
    }

    // A failed ASSERT here leaves only Put; the calling test carries on.
    static void Put(const char* name, std::array<unsigned char, 4> bytes) {
        ASSERT_EQ(KVTShWriteVarName(name, bytes.data()), 0) << name;
    }

    static int32_t Get(const char* name) {
        int32_t value = 0;
        EXPECT_EQ(KVTShReadVarName(name, &value), 0) << name;
        return value;
    }

    // The counters keep running, so tests compare two snapshots.
    static KVTShCounters Counters() {
        KVTShCounters counters{};
        KVTShGetCounters(&counters);
        return counters;
    }

    TTempRegistry FRegistry;
};
