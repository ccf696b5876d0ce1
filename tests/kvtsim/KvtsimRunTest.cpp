// kvtsim end to end: the program against a temporary registry, seen through the public ABI.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "KVTSh.h"
#include "tests/support/BinDir.h"
#include "tests/support/TChild.h"
#include "tests/support/TTempDir.h"
#include "tests/support/TTempRegistry.h"
#include "tests/support/WaitFor.h"
#include "tests/support/WholeFile.h"

namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

std::string KvtsimPath() {
    return BinDir() + "/kvtsim";
}

// Runs the real program against a registry that the test reads and writes itself. FRegistry is
// declared ahead of FDir because FDir is initialised from it. FChild comes later still, so it is
// destroyed before the registry.
class KvtsimRunTest : public testing::Test {
  protected:
    void SetUp() override {
        // The unnamed stream is closed at the end of this statement, so the file is complete
        // before kvtsim starts. It gives inputs DI_000 to DI_031 and two analog modules.
        std::ofstream(FDir + "/base.ini", std::ios::binary)
            << "[Hardware]\r\nZEB-1=2\r\nZAR-1=1\r\nZAL-1=2\r\n";
    }

    void TearDown() override {
        // Some tests never open the registry, SeededDryRunsRepeat for one, so closing depends on
        // the flag.
        if (FOpen) {
            KVTShClose();
        }
    }

    void OpenRegistry() {
        // A failed ASSERT returns from this helper only, not from the calling test. FOpen then
        // stays false and TearDown closes nothing.
        ASSERT_EQ(KVTShOpen("test_kvtsim_run"), 0);
        FOpen = true;
    }

    // Starts kvtsim with its output to a file.
    TChild Start(std::vector<std::string> args, const std::string& output = "/dev/null",
                 const std::string& errors = "") {
        args.insert(args.begin(), KvtsimPath());
        return TChild(std::move(args), {.Output = output, .Errors = errors});
    }

    // Runs kvtsim to its end; returns its exit code.
    int Run(std::vector<std::string> args, const std::string& output = "/dev/null",
            const std::string& errors = "") {
        return Start(std::move(args), output, errors).Wait();
    }

    TTempRegistry FRegistry;  // FDir/registry, the registry kvtsim and this test share
    const std::string FDir{FRegistry.Dir().string()};
    TChild FChild;
    bool FOpen = false;
};

// The call's result is dropped and the buffer starts zeroed, so a read that stores nothing gives
// 0. A wait for 0 therefore proves little unless another value was seen first.
int32_t Read(const char* name) {
    std::array<unsigned char, 4> buffer{};
    KVTShReadVarName(name, buffer.data());
    int32_t value = 0;
    std::memcpy(&value, buffer.data(), sizeof value);
    return value;
}

// Sets the first byte and zeroes the other three, so on a little-endian machine Read gives the
// same number back.
void Write(const char* name, unsigned char value) {
    const std::array<unsigned char, 4> buffer{value, 0, 0, 0};
    KVTShWriteVarName(name, buffer.data());
}

}  // namespace

TEST_F(KvtsimRunTest, DrivesTheRackFollowsTheRelayAndEndsCleanlyOnSigterm) {
    OpenRegistry();
    // These values are in place before kvtsim starts, so the checks further down can tell whether
    // it overwrote them. DI_040 belongs to input module 40 / 16 = 2, and the base file has only
    // modules 0 and 1.
    Write("DO_005", 1);
    Write("KVTSetOutputRelay", 0);
    Write("KVTGetOutputRelay", 0);
    Write("DI_040", 1);  // beyond the two input modules: never touched
    const auto delay = 300ms;
    FChild = Start({"--base", FDir + "/base.ini", "--seed", "3", "--relay-delay", "300"});

    // Sampling must wait for the link, or the sets would also collect values from before kvtsim
    // drove anything.
    ASSERT_TRUE(WaitFor([] { return Read("KVTConnectStatus") == 1; })) << "link never came up";

    // Watch the rack for two seconds: inputs, indicator and analog values must move.
    std::set<int32_t> indicator, walking, square, analog0, analog1;
    const auto end = TClock::now() + 2s;
    while (TClock::now() < end) {
        indicator.insert(Read("KVTConnectIndikator"));
        int32_t bits = 0;
        for (int n = 0; n < 16; ++n) {
            char name[8];
            std::snprintf(name, sizeof name, "DI_%03d", 16 + n);
            bits |= (Read(name) != 0) << n;
        }
        walking.insert(bits);
        square.insert(Read("DI_000"));
        // An analog module has eight channels, so AI_08 is the first one of module 1.
        const int32_t a0 = Read("AI_00"), a1 = Read("AI_08");
        analog0.insert(a0);
        analog1.insert(a1);
        std::this_thread::sleep_for(10ms);
    }
    // An exact set: both states must turn up within the two seconds, and no other value may.
    EXPECT_EQ(indicator, (std::set<int32_t>{0, 1}));
    EXPECT_GE(walking.size(), 4u) << "the walking bit did not walk";
    EXPECT_EQ(square, (std::set<int32_t>{0, 1}));
    EXPECT_GT(analog0.size(), 10u);
    EXPECT_GT(analog1.size(), 10u);
    // A std::set is ordered, so its first element is the lowest sample.
    EXPECT_LT(*analog1.begin(), 0)
        << "module 1's sine is bipolar: the sign must survive the registry";
    EXPECT_EQ(Read("DO_005"), 1) << "outputs must stay as written";
    EXPECT_EQ(Read("DI_040"), 1) << "channels beyond the base file must not be driven";

    // The relay follows the request, but not before the delay has passed.
    const auto requested = TClock::now();
    // The time is taken before the write. Taken after it, the measured span could come out too
    // short and a correct relay would look early.
    Write("KVTSetOutputRelay", 1);
    TClock::time_point followed{};
    ASSERT_TRUE(WaitFor([&] {
        const auto before = TClock::now();
        if (Read("KVTGetOutputRelay") != 1) {
            return false;
        }
        // EXPECT and not ASSERT, because ASSERT needs a function returning void and this lambda
        // returns bool.
        EXPECT_GE(before - requested, delay) << "the relay followed before the delay";
        followed = before;
        return true;
    }));
    std::printf("relay followed after %lld ms (delay 300 ms)\n",
                static_cast<long long>((followed - requested) / 1ms));
    Write("KVTSetOutputRelay", 0);
    ASSERT_TRUE(WaitFor([] { return Read("KVTGetOutputRelay") == 0; }));

    // The registry is still open in this process, so the last values can be read after kvtsim has
    // gone.
    ASSERT_EQ(FChild.Stop(SIGTERM, 60s), 0);
    EXPECT_EQ(Read("KVTConnectStatus"), 0) << "a stopped plant reports the link down";
}

TEST_F(KvtsimRunTest, DropsTheLinkPeriodically) {
    OpenRegistry();
    FChild = Start({"--base", FDir + "/base.ini", "--link-drop", "0.3:0.3"});
    // The link must be seen up first: the status also reads 0 before kvtsim starts, so waiting for
    // 0 alone would not show a drop. The last wait shows that it comes back.
    ASSERT_TRUE(WaitFor([] { return Read("KVTConnectStatus") == 1; }));
    ASSERT_TRUE(WaitFor([] { return Read("KVTConnectStatus") == 0; }, 5s));
    EXPECT_EQ(Read("KVTConnectIndikator"), 0);
    ASSERT_TRUE(WaitFor([] { return Read("KVTConnectStatus") == 1; }, 5s));
}

TEST_F(KvtsimRunTest, SeededDryRunsRepeat) {
    const std::vector<std::string> args{"--dry", "--steps", "400", "--base", FDir + "/base.ini"};
    // Works on a copy of args, so each run gets one seed and not those of earlier runs.
    auto with = [&](const char* seed) {
        auto all = args;
        all.insert(all.end(), {"--seed", seed});
        return all;
    };
    ASSERT_EQ(Run(with("11"), FDir + "/a.txt"), 0);
    ASSERT_EQ(Run(with("11"), FDir + "/b.txt"), 0);
    ASSERT_EQ(Run(with("12"), FDir + "/c.txt"), 0);
    const std::string a = ReadAll(FDir + "/a.txt");
    // One line per step, numbered 0 to 399.
    EXPECT_EQ(std::count(a.begin(), a.end(), '\n'), 400);
    // The search on the right starts at size - 2 to step over the final newline, and so finds the
    // one ahead of the last line. Equal positions mean that this line begins with "399 link=1/".
    EXPECT_EQ(a.rfind("\n399 link=1/"), a.rfind('\n', a.size() - 2)) << "last line is step 399";
    EXPECT_EQ(a, ReadAll(FDir + "/b.txt"));
    EXPECT_NE(a, ReadAll(FDir + "/c.txt"));
}

TEST_F(KvtsimRunTest, ExitCodes) {
    // A step limit ends a live run by itself.
    OpenRegistry();
    // Twenty steps at 200 per second take about a tenth of a second.
    EXPECT_EQ(Run({"--rate", "200", "--steps", "20"}), 0);

    struct TCase {
        std::vector<std::string> Args;
        int Code;
    };
    const TCase usage[] = {
        {{"--no-such-option"}, 2},
        {{"--link-drop", "5"}, 2},
        {{"--link-drop", "5:x"}, 2},
        {{"--link-drop", "0:1"}, 2},
        {{"--rate", "0"}, 2},
        {{"--base", FDir + "/missing.ini"}, 2},
        {{"--dry"}, 2},
        {{"--help"}, 0},
    };
    for (const TCase& c : usage) {
        EXPECT_EQ(Run(c.Args), c.Code) << c.Args.front();
    }

    // Here --registry names a file of 5000 bytes that is no registry. Exit code 3 keeps this case
    // apart from the usage errors, which give 2.
    std::ofstream(FDir + "/garbage", std::ios::binary) << std::string(5000, 'x');
    EXPECT_EQ(Run({"--registry", FDir + "/garbage", "--steps", "5"}), 3);
}

TEST_F(KvtsimRunTest, HoldsTheDriverLeaseSoASecondDriverIsRefusedAndItsDeathShows) {
    OpenRegistry();
    EXPECT_EQ(KVTShDriverState(), KVTSH_DRIVER_NEVER);
    FChild = Start({"--base", FDir + "/base.ini"});
    // The first driver must hold the lease before the second starts, or the second could take it
    // and run on.
    ASSERT_TRUE(WaitFor([] { return KVTShDriverState() == KVTSH_DRIVER_PRESENT; }));
    ASSERT_TRUE(WaitFor([] { return Read("KVTConnectStatus") == 1; }));

    const std::string errors = FDir + "/second.err";
    EXPECT_EQ(Run({"--base", FDir + "/base.ini"}, "/dev/null", errors), 4);
    const std::string said = ReadAll(errors);
    EXPECT_NE(said.find("another driver"), std::string::npos) << said;
    EXPECT_NE(said.find(FDir + "/registry"), std::string::npos) << said;

    // SIGKILL cannot be caught, so kvtsim has no chance to report the link down. That is why the
    // status stays 1 below, where the SIGTERM test finds 0.
    ASSERT_EQ(FChild.Stop(SIGKILL), 128 + SIGKILL) << "still running until killed";
    EXPECT_TRUE(WaitFor([] { return KVTShDriverState() == KVTSH_DRIVER_GONE; }));
    EXPECT_EQ(Read("KVTConnectStatus"), 1) << "a killed driver leaves its last values behind";
}

TEST_F(KvtsimRunTest, ARefusedBaseFileEndsTheRunWithItsReasonOnStandardError) {
    const std::string fifo = FDir + "/base.fifo";
    // Opening a FIFO for reading normally blocks until a writer comes, and there is none here. The
    // run can end only if the file is refused for its type.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const std::string errors = FDir + "/refused.err";
    EXPECT_EQ(Run({"--base", fifo, "--dry", "--steps", "1"}, "/dev/null", errors), 2);
    // Both lines are compared in full and in order: first the reason, then what the program was
    // trying to read.
    EXPECT_EQ(ReadAll(errors), "kvtsim: Cannot read " + fifo +
                                   ": not a regular file\n"
                                   "kvtsim: cannot read the base file " +
                                   fifo + "\n");
}
