// Several processes on one registry file.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "KVTSh.h"
#include "tests/support/TTempRegistry.h"

namespace {

using Clock = std::chrono::steady_clock;

// The child leaves through _exit, so neither the destructors of the parent's objects, such as the
// TTempRegistry copied by the fork, nor exit handlers run in it. Its result reaches the parent
// only as an exit code, of which 8 bits survive, so bodies return small numbers of their own for
// each failure.
pid_t Spawn(const std::function<int()>& body) {
    pid_t pid = ::fork();
    if (pid == 0) {
        ::_exit(body());
    }
    return pid;
}

// Blocks until the child ends and reaps it, so call it once for each pid. A child killed by a
// signal gives -1, which no exit code from 0 to 255 can be mistaken for.
int ExitCode(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

// The result code is dropped, so callers judge by the value alone.
int32_t Read(int32_t id) {
    int32_t value = 0;
    KVTShReadVar(id, &value);
    return value;
}

int32_t Read(const char* name) {
    int32_t value = 0;
    KVTShReadVarName(name, &value);
    return value;
}

// The steady clock keeps a change of the system time from moving the deadline.
bool Expired(Clock::time_point deadline) {
    return Clock::now() > deadline;
}

TEST(Processes, ReaderSeesEveryWriteWholeAndInOrder) {
    TTempRegistry registry;
    ASSERT_EQ(KVTShOpen(nullptr), 0);  // create the file, so both sides only attach
    ASSERT_EQ(KVTShClose(), 0);

    constexpr int32_t LastValue = 32767;
    pid_t writer = Spawn([] {
        if (KVTShOpen(nullptr) != 0) {
            return 10;
        }
        const int32_t counter = KVTShGetIdentVarName("AI_00");
        const int32_t pattern = KVTShGetIdentVarName("AI_01");
        for (int32_t i = 1; i <= LastValue; ++i) {
            // 0x00FF and 0x0100 differ in every bit of both bytes: a torn value would show.
            const int32_t bits = (i % 2) != 0 ? 0x00FF : 0x0100;
            KVTShWriteVar(pattern, &bits);
            KVTShWriteVar(counter, &i);
        }
        return KVTShClose() == 0 ? 0 : 11;
    });

    // Opened only after the fork, so the writer inherits no open registry and each process
    // attaches for itself.
    ASSERT_EQ(KVTShOpen(nullptr), 0);
    const int32_t counter = KVTShGetIdentVarName("AI_00");
    const int32_t pattern = KVTShGetIdentVarName("AI_01");
    int32_t previous = 0;
    int reads = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    // The reader may miss values or see one twice, so it asks only that the counter never falls.
    // The deadline ends the loop if the writer dies early; the check of the last value then fails
    // instead of the test hanging.
    while (previous != LastValue && !Expired(deadline)) {
        const int32_t value = Read(counter);
        ASSERT_GE(value, previous) << "went backwards after " << reads << " reads";
        ASSERT_LE(value, LastValue);
        const int32_t bits = Read(pattern);
        // 0 is allowed because the reader may come before the first write. The high byte of 0x0100
        // joined to the low byte of 0x00FF would read 0x01FF and fail.
        ASSERT_TRUE(bits == 0 || bits == 0x00FF || bits == 0x0100) << bits;
        previous = value;
        ++reads;
    }
    EXPECT_EQ(previous, LastValue) << "the last write never arrived";
    EXPECT_EQ(ExitCode(writer), 0);
    KVTShClose();
}

TEST(Processes, BothSeeEachOthersWrites) {
    TTempRegistry registry;
    ASSERT_EQ(KVTShOpen(nullptr), 0);
    ASSERT_EQ(KVTShClose(), 0);

    constexpr int Rounds = 2000;
    // The echo copies every new DO_000 value it sees to DI_000.
    pid_t echo = Spawn([] {
        if (KVTShOpen(nullptr) != 0) {
            return 10;
        }
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        int32_t last = 0;
        // Only changes are counted, so the echo ends after 2000 of them. None is missed because
        // the parent waits for each echo before it writes the next value.
        for (int seen = 0; seen < Rounds;) {
            if (Expired(deadline)) {
                return 12;
            }
            const int32_t value = Read("DO_000");
            if (value != last) {
                KVTShWriteVarName("DI_000", &value);
                last = value;
                ++seen;
            }
        }
        return KVTShClose() == 0 ? 0 : 11;
    });

    ASSERT_EQ(KVTShOpen(nullptr), 0);
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    for (int k = 1; k <= Rounds; ++k) {
        // Neighbouring rounds always differ, which the echo needs to notice a new one: round 255
        // writes 255, round 256 writes 0, and the last, round 2000, writes 208.
        const int32_t value = k % 256;
        ASSERT_EQ(KVTShWriteVarName("DO_000", &value), 0);
        while (Read("DI_000") != value) {
            ASSERT_FALSE(Expired(deadline)) << "no echo of round " << k;
        }
    }
    EXPECT_EQ(ExitCode(echo), 0);
    KVTShClose();
}

TEST(Processes, SimultaneousStartsCreateOneRegistry) {
    constexpr int ChildCount = 4;
    for (int round = 0; round < 10; ++round) {
        TTempRegistry registry;
        // Nobody writes to this pipe. A read returns once the last copy of the write end is
        // closed, so the children wait until each of them and the parent have closed theirs.
        int gate[2];
        ASSERT_EQ(::pipe(gate), 0);
        std::vector<pid_t> children;
        for (int child = 0; child < ChildCount; ++child) {
            children.push_back(Spawn([&gate, child] {
                ::close(gate[1]);
                char ignored;
                (void)::read(gate[0], &ignored, 1);  // all start when the gate closes
                if (KVTShOpen(nullptr) != 0) {
                    return 100;
                }
                KVTShInfo info;
                KVTShGetInfo(&info);
                const int32_t one = 1;
                const std::string name = "DI_00" + std::to_string(child);
                if (KVTShWriteVarName(name.c_str(), &one) != 0) {
                    return 101;
                }
                KVTShClose();
                // The created flag becomes the exit code, 1 for the creator and 0 for those that
                // attached, so the parent can add the codes up to count creators.
                return static_cast<int>(info.created);
            }));
        }
        ::close(gate[0]);
        ::close(gate[1]);
        int creators = 0;
        for (pid_t pid : children) {
            const int code = ExitCode(pid);
            ASSERT_TRUE(code == 0 || code == 1) << "child failed with " << code;
            creators += code;
        }
        EXPECT_EQ(creators, 1) << "round " << round;

        ASSERT_EQ(KVTShOpen(nullptr), 0);
        for (int child = 0; child < ChildCount; ++child) {
            // A child that had written to some other file than the surviving one would show here
            // as a missing 1.
            EXPECT_EQ(Read(("DI_00" + std::to_string(child)).c_str()), 1) << child;
        }
        KVTShClose();
        int files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(registry.Dir())) {
            EXPECT_EQ(entry.path().string(), registry.Path()) << "left behind";
            ++files;
        }
        EXPECT_EQ(files, 1);
    }
}

TEST(Processes, VariablesAddedElsewhereAppearHere) {
    TTempRegistry registry;
    ASSERT_EQ(KVTShOpen(nullptr), 0);
    EXPECT_LT(KVTShGetIdentVarName("Press.Force"), 0);
    pid_t adder = Spawn([] {
        KVTShClose();  // the child's own attachment, not the parent's
        if (KVTShOpen(nullptr) != 0) {
            return 10;
        }
        const int32_t id = KVTShCreateVar("Press.Force", KVTSH_KIND_ANALOG);
        const int32_t value = -1234;
        // The value is written only if the creation gave a valid identifier. The child ends
        // without closing its registry, and the variable must still be there for the parent.
        return id >= 0 && KVTShWriteVar(id, &value) == 0 ? 0 : 11;
    });
    ASSERT_EQ(ExitCode(adder), 0);
    // The parent has not reopened anything since its failed lookup above, so the name must be
    // found through the attachment it already had.
    EXPECT_EQ(KVTShGetIdentVarName("Press.Force"), 772);
    EXPECT_EQ(Read("Press.Force"), -1234);
    KVTShClose();
}

}  // namespace

namespace {

// Misuse the panel never commits, but which must not crash: calls racing open and close.
TEST(Threads, CallsRacingOpenAndCloseFailCleanly) {
#if defined(__SANITIZE_THREAD__)
    // The close remaps the range under the racing call on purpose; ThreadSanitizer counts the
    // remapping as a write and reports the race this test provokes.
    GTEST_SKIP() << "a deliberate race";
#endif
    TTempRegistry registry;
    std::atomic<bool> done{false};
    std::atomic<long> succeeded{0}, refused{0};
    std::thread caller([&] {
        while (!done.load()) {
            // Set anew on each pass because the reads below may overwrite it; the write thus
            // stores 1 every time.
            int32_t value = 1;
            const int32_t a = KVTShWriteVar(513, &value);
            const int32_t b = KVTShReadVar(513, &value);
            const int32_t c = KVTShReadVarName("DO_001", &value);
            // Each call may meet a different state, so the three results are judged one by one: a
            // pass can count both successes and refusals.
            for (int32_t rc : {a, b, c}) {
                if (rc == 0) {
                    ++succeeded;
                } else if (rc == KVTSH_E_NOT_OPEN || rc == KVTSH_E_UNKNOWN) {
                    ++refused;
                } else {
                    ADD_FAILURE() << "unexpected result " << rc;
                }
            }
        }
    });
    // At least 100 cycles, and on until the caller has run into a closed registry: on a loaded
    // machine the caller may not be scheduled before the first hundred are over.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int cycle = 0;
         cycle < 100 || (refused.load() == 0 && std::chrono::steady_clock::now() < giveUp);
         ++cycle) {
        ASSERT_EQ(KVTShOpen(nullptr), 0);
        std::this_thread::yield();
        ASSERT_EQ(KVTShClose(), 0);
    }
    // Must come before the join, since the caller loops until it sees this flag.
    done = true;
    caller.join();
    EXPECT_GT(refused.load(), 0);
    // Whether any call landed inside an open window depends on scheduling; none may crash.
    ASSERT_EQ(KVTShOpen(nullptr), 0);
    int32_t value = 0;
    EXPECT_EQ(KVTShReadVarName("DO_001", &value), 0);
    EXPECT_TRUE(value == 0 || value == 1);
    KVTShClose();
}

}  // namespace
