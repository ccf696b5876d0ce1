// A registry file cut short under a process that has it mapped.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <functional>

#include "KVTSh.h"
#include "tests/support/TTempRegistry.h"

namespace {

// Runs body in a child, so a fault ends the child and not the test; returns the wait status.
int InChild(const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

// Child exit codes: which step went wrong.
enum : int {
    Passed = 0,
    FailedSetUp = 10,
    FailedFirstRead,
    FailedLaterRead,
    FailedLookup,
    FailedClose,
    ReadSurvived
};

}  // namespace

TEST(Truncation, ACutFileReadsAsARegistryWithoutVariables) {
    // Cut to nothing, to the header page only, and to part of the values.
    for (const off_t cut : {off_t{0}, off_t{4096}, off_t{64 * 1024}}) {
        SCOPED_TRACE(cut);
        TTempRegistry registry;
        const int status = InChild([&] {
            int32_t id = -1;
            int32_t value = 0x5a;
            if (KVTShOpen("test") != 0 || (id = KVTShCreateVar("Cut", KVTSH_KIND_BYTE)) < 0 ||
                KVTShWriteVar(id, &value) != 0 || ::truncate(registry.Path().c_str(), cut) != 0) {
                return int{FailedSetUp};
            }
            // The access that meets the lost pages reads zero; from then on there are no
            // variables, and every call fails cleanly instead of ending the process.
            value = -1;
            const int32_t first = KVTShReadVar(id, &value);
            if ((first != 0 && first != KVTSH_E_UNKNOWN) || (value != 0 && value != 0x5a)) {
                return int{FailedFirstRead};
            }
            value = -1;
            if (KVTShReadVar(id, &value) != KVTSH_E_UNKNOWN || value != 0) {
                return int{FailedLaterRead};
            }
            if (KVTShGetIdentVarName("Cut") >= 0 || KVTShWriteVar(id, &value) >= 0) {
                return int{FailedLookup};
            }
            return KVTShClose() == 0 ? int{Passed} : int{FailedClose};
        });
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), Passed);
    }
}

TEST(Truncation, ABusErrorOutsideTheRegistryStillEndsTheProcess) {
    TTempRegistry registry;
    const std::string other = (registry.Dir() / "other").string();
    const int status = InChild([&] {
        if (KVTShOpen("test") != 0) {
            return int{FailedSetUp};
        }
        const int fd = ::open(other.c_str(), O_RDWR | O_CREAT, 0600);
        if (fd < 0 || ::ftruncate(fd, 8192) != 0) {
            return int{FailedSetUp};
        }
        auto* bytes = static_cast<volatile unsigned char*>(
            ::mmap(nullptr, 8192, PROT_READ, MAP_SHARED, fd, 0));
        if (bytes == MAP_FAILED || ::ftruncate(fd, 0) != 0) {
            return int{FailedSetUp};
        }
        [[maybe_unused]] const unsigned char lost = bytes[4096];  // not the registry's
        return int{ReadSurvived};
    });
    // SIGBUS itself, or a sanitizer that reports the fault and ends the process its own way
    // (an abort, or its own exit code).
    if (WIFSIGNALED(status)) {
        EXPECT_TRUE(WTERMSIG(status) == SIGBUS || WTERMSIG(status) == SIGABRT) << WTERMSIG(status);
    } else {
        EXPECT_NE(WEXITSTATUS(status), ReadSurvived) << "the bus error was turned into a read";
        EXPECT_NE(WEXITSTATUS(status), FailedSetUp);
        EXPECT_NE(WEXITSTATUS(status), Passed);
    }
}
