// A registry file removed, replaced or cut short under an open registry: the calls say so within
// about a second instead of serving values nobody keeps, and KVTShReopen follows to the new file.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "KVTSh.h"
#include "tests/support/TTempRegistry.h"

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

// A registry at path with AI_00 = value, made by a child (this process has one open already).
bool MakeRegistryAt(const std::string& path, int32_t value) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        KVTShClose();  // the parent's registry, inherited
        ::setenv("KVTSH_REGISTRY", path.c_str(), 1);
        const bool ok =
            KVTShOpen("maker") == 0 && KVTShWriteVarName("AI_00", &value) == 0 && KVTShClose() == 0;
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int32_t ReadAI0(int32_t& value) {
    value = -1;
    return KVTShReadVar(0, &value);
}

}  // namespace

TEST(Stale, ALostFileIsNoticedAndTheFileThenAtThePathIsFollowed) {
    const struct {
        const char* Name;
        std::function<void(const std::string&)> Spoil;
        int32_t ReopenResult;  // right after the loss
    } cases[] = {
        {"removed", [](const std::string& path) { fs::remove(path); }, KVTSH_E_MISSING},
        {"replaced",
         [](const std::string& path) {
             ASSERT_TRUE(MakeRegistryAt(path + ".next", 9));
             fs::rename(path + ".next", path);
         },
         0},
        {"cut short", [](const std::string& path) { ::truncate(path.c_str(), 4096); },
         KVTSH_E_FORMAT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TTempRegistry registry;
        ASSERT_EQ(KVTShOpen("test"), 0);
        int32_t value = 5;
        ASSERT_EQ(KVTShWriteVar(0, &value), 0);
        EXPECT_EQ(KVTShReopen(), KVTSH_E_ALREADY_OPEN) << "nothing to follow yet";

        const auto spoiled = TClock::now();
        c.Spoil(registry.Path());
        int32_t result = 0;
        while ((result = ReadAI0(value)) != KVTSH_E_STALE && TClock::now() - spoiled < 5s) {
            std::this_thread::sleep_for(5ms);
        }
        ASSERT_EQ(result, KVTSH_E_STALE);
        std::printf("[ noticed after %lld ms ]\n",
                    static_cast<long long>((TClock::now() - spoiled) / 1ms));
        EXPECT_EQ(value, 0) << "a lost file's value must not pass for a live one";
        EXPECT_EQ(KVTShWriteVar(0, &value), KVTSH_E_STALE);
        EXPECT_EQ(KVTShGetIdentVarName("AI_00"), KVTSH_E_STALE);
        EXPECT_EQ(KVTShDriverState(), KVTSH_E_STALE);

        EXPECT_EQ(KVTShReopen(), c.ReopenResult);
        if (c.ReopenResult != 0) {
            EXPECT_EQ(ReadAI0(value), KVTSH_E_STALE) << "a failed reopen keeps the old state";
            // Once a registry is back at the path, it is followed.
            fs::remove(registry.Path());
            ASSERT_TRUE(MakeRegistryAt(registry.Path(), 9));
            EXPECT_EQ(KVTShReopen(), 0);
        }
        EXPECT_EQ(ReadAI0(value), 0);
        EXPECT_EQ(value, 9) << "the value of the file now at the path";
        EXPECT_EQ(KVTShClose(), 0);
    }
}

TEST(Stale, AFileLeftAloneStaysLive) {
    TTempRegistry registry;
    ASSERT_EQ(KVTShOpen("test"), 0);
    std::this_thread::sleep_for(2100ms);  // past at least one look at the file
    int32_t value = 0;
    EXPECT_EQ(ReadAI0(value), 0);
    EXPECT_EQ(KVTShDriverState(), KVTSH_DRIVER_NEVER);
    EXPECT_EQ(KVTShReopen(), KVTSH_E_ALREADY_OPEN);
    EXPECT_EQ(KVTShClose(), 0);
}
