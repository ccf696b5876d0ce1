// The driver lease: one driver per registry, and readers that can tell a driver gone from none.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "KVTSh.h"
#include "tests/support/TTempRegistry.h"

namespace {

using namespace std::chrono_literals;

// A driver in a child process: opens, takes the lease, reports the result through a pipe and
// then holds on until it is killed or told to close (a byte on the second pipe).
class TChildDriver {
  public:
    TChildDriver() {
        int report[2], command[2];
        if (::pipe(report) != 0 || ::pipe(command) != 0) {
            return;
        }
        FPid = ::fork();
        if (FPid == 0) {
            ::close(report[0]);
            ::close(command[1]);
            KVTShClose();  // the parent's registry, if it has one open: this child opens its own
            int32_t result = KVTShOpen("child");
            if (result == 0) {
                result = KVTShAcquireDriver();
            }
            (void)!::write(report[1], &result, sizeof result);
            char byte = 0;
            (void)!::read(command[0], &byte, 1);
            KVTShClose();
            ::_exit(0);
        }
        ::close(report[1]);
        ::close(command[0]);
        FReport = report[0];
        FCommand = command[1];
        if (::read(FReport, &FResult, sizeof FResult) != sizeof FResult) {
            FResult = 1;
        }
    }
    ~TChildDriver() {
        Kill();
        ::close(FReport);
        ::close(FCommand);
    }
    int32_t Result() const { return FResult; }
    void Close() { (void)!::write(FCommand, "x", 1), Wait(); }
    void Kill() {
        if (FPid > 0) {
            ::kill(FPid, SIGKILL);
            Wait();
        }
    }

  private:
    void Wait() {
        ::waitpid(FPid, nullptr, 0);
        FPid = -1;
    }
    pid_t FPid = -1;
    int FReport = -1, FCommand = -1;
    int32_t FResult = 1;
};

// The kernel drops the lease as the process goes; give it a bounded moment.
int32_t StateAfterChange(int32_t from) {
    int32_t state = KVTShDriverState();
    for (int i = 0; i < 500 && state == from; ++i) {
        std::this_thread::sleep_for(2ms);
        state = KVTShDriverState();
    }
    return state;
}

}  // namespace

TEST(DriverLease, NotOpen) {
    EXPECT_EQ(KVTShAcquireDriver(), KVTSH_E_NOT_OPEN);
    EXPECT_EQ(KVTShDriverState(), KVTSH_E_NOT_OPEN);
}

TEST(DriverLease, ARegistryWithoutDriverSaysNeverEvenWhenWritten) {
    TTempRegistry registry;
    ASSERT_EQ(KVTShOpen("test"), 0);
    const int32_t one = 1;
    ASSERT_EQ(KVTShWriteVarName("KVTConnectStatus", &one), 0);
    EXPECT_EQ(KVTShDriverState(), KVTSH_DRIVER_NEVER);
    EXPECT_EQ(KVTShClose(), 0);
}

TEST(DriverLease, OwnLeaseIsPresentTakenTwiceAndLeftAsGoneByClose) {
    TTempRegistry registry;
    ASSERT_EQ(KVTShOpen("test"), 0);
    EXPECT_EQ(KVTShAcquireDriver(), 0);
    EXPECT_EQ(KVTShAcquireDriver(), 0) << "taking it again is no error";
    EXPECT_EQ(KVTShDriverState(), KVTSH_DRIVER_PRESENT);
    const int32_t channel = KVTShGetIdentVarName("AI_00");
    EXPECT_EQ(channel, 0) << "the trace must not move the standard identifiers";
    EXPECT_EQ(KVTShClose(), 0);

    ASSERT_EQ(KVTShOpen("test"), 0);
    EXPECT_EQ(KVTShDriverState(), KVTSH_DRIVER_GONE) << "a driver that ended is gone";
    EXPECT_EQ(KVTShClose(), 0);
}

TEST(DriverLease, SecondDriverIsRefusedUntilTheFirstDiesOrEnds) {
    TTempRegistry registry;
    {
        TChildDriver first;
        ASSERT_EQ(first.Result(), 0);
        ASSERT_EQ(KVTShOpen("test"), 0);
        EXPECT_EQ(KVTShDriverState(), KVTSH_DRIVER_PRESENT);
        EXPECT_EQ(KVTShAcquireDriver(), KVTSH_E_DRIVER_BUSY);
        TChildDriver second;
        EXPECT_EQ(second.Result(), KVTSH_E_DRIVER_BUSY);

        first.Kill();  // SIGKILL: nothing of the driver's own runs
        EXPECT_EQ(StateAfterChange(KVTSH_DRIVER_PRESENT), KVTSH_DRIVER_GONE);
        EXPECT_EQ(KVTShClose(), 0);
    }
    {
        TChildDriver next;
        ASSERT_EQ(next.Result(), 0) << "a dead driver's lease is free again";
        ASSERT_EQ(KVTShOpen("test"), 0);
        EXPECT_EQ(KVTShDriverState(), KVTSH_DRIVER_PRESENT) << "a driver is back";
        next.Close();  // an orderly end counts as gone too
        EXPECT_EQ(StateAfterChange(KVTSH_DRIVER_PRESENT), KVTSH_DRIVER_GONE);
        EXPECT_EQ(KVTShAcquireDriver(), 0);
        EXPECT_EQ(KVTShDriverState(), KVTSH_DRIVER_PRESENT);
        EXPECT_EQ(KVTShClose(), 0);
    }
}

TEST(DriverLease, OnlyTheLeaseCallsChangeItsRecord) {
    TTempRegistry registry;
    ASSERT_EQ(KVTShOpen("test"), 0);
    EXPECT_EQ(KVTShCreateVar("KVTDriverLease", KVTSH_KIND_BYTE), KVTSH_E_PROTECTED)
        << "made ahead of the lease, it could be made with the wrong kind or value";
    ASSERT_EQ(KVTShAcquireDriver(), 0) << "the lease call makes it";
    const int32_t id = KVTShGetIdentVarName("KVTDriverLease");
    ASSERT_GE(id, 0);
    EXPECT_EQ(KVTShClose(), 0);

    // The driver is gone; a plain write of 0 must not make it look as if there never was one.
    ASSERT_EQ(KVTShOpen("test"), 0);
    ASSERT_EQ(KVTShDriverState(), KVTSH_DRIVER_GONE);
    const int32_t values[] = {0, 1, 2};
    for (const int32_t value : values) {
        SCOPED_TRACE(value);
        EXPECT_EQ(KVTShWriteVar(id, &value), KVTSH_E_PROTECTED);
        EXPECT_EQ(KVTShWriteVarName("KVTDriverLease", &value), KVTSH_E_PROTECTED);
    }
    EXPECT_EQ(KVTShCreateVar("KVTDriverLease", KVTSH_KIND_ANALOG), KVTSH_E_PROTECTED);
    int32_t trace = 0;
    EXPECT_EQ(KVTShReadVarName("KVTDriverLease", &trace), 0) << "reads stay allowed";
    EXPECT_EQ(trace, 1);
    EXPECT_EQ(KVTShDriverState(), KVTSH_DRIVER_GONE);
    EXPECT_STRNE(KVTShStrError(KVTSH_E_PROTECTED), KVTShStrError(-9999)) << "a text of its own";

    // The variables beside it are written as ever, and a new driver still takes the lease.
    const int32_t one = 1;
    EXPECT_EQ(KVTShWriteVarName("KVTConnectStatus", &one), 0);
    EXPECT_EQ(KVTShWriteVar(id - 1, &one), 0);
    EXPECT_EQ(KVTShAcquireDriver(), 0);
    EXPECT_EQ(KVTShDriverState(), KVTSH_DRIVER_PRESENT);
    EXPECT_EQ(KVTShClose(), 0);
}
