// What a creator killed while building the registry leaves beside it is removed by the next
// creation; a creation still under way is left alone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "KVTSh.h"
#include "tests/support/TTempRegistry.h"

namespace fs = std::filesystem;

TEST(Leftovers, TheNextCreationRemovesOnlyWhatNoLiveCreatorHolds) {
    TTempRegistry registry;
    const std::string path = registry.Path();
    const std::string dead = path + ".new-Ab3xYz";   // its creator was killed
    const std::string alive = path + ".new-QQ7rst";  // its creator is still writing it
    const std::string unlike[] = {path + ".new-Ab3xY", path + ".new-Ab3xYz1", path + ".new-Ab3-Yz",
                                  path + ".old-Ab3xYz", registry.Dir() / "other.new-Ab3xYz"};
    for (const std::string& name : unlike) {
        std::ofstream(name) << "x";
    }
    std::ofstream(dead) << "half a registry";
    std::ofstream(alive) << "half a registry";
    const int creator = ::open(alive.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(creator, 0);
    ASSERT_EQ(::flock(creator, LOCK_EX), 0);
    fs::create_directory(path + ".new-dir123");  // not a file: never a leftover

    ASSERT_EQ(KVTShOpen("test"), 0);
    KVTShInfo info{};
    ASSERT_EQ(KVTShGetInfo(&info), 0);
    EXPECT_EQ(info.created, 1u);
    EXPECT_FALSE(fs::exists(dead));
    EXPECT_TRUE(fs::exists(alive));
    EXPECT_TRUE(fs::exists(path + ".new-dir123"));
    for (const std::string& name : unlike) {
        EXPECT_TRUE(fs::exists(name)) << name;
    }
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(registry.Dir())) {
        files += entry.path().string().starts_with(path + ".new-") ? 1 : 0;
    }
    EXPECT_EQ(files, 5u) << "the creation leaves nothing of its own behind";
    EXPECT_EQ(KVTShClose(), 0);
    ::close(creator);
}
