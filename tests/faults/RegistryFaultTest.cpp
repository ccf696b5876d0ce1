// The registry file spoiled before the start or taken away under a running program.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>

#include "FaultRun.h"
#include "tests/support/TInstallation.h"
#include "tests/support/TTempDir.h"
#include "tests/support/WholeFile.h"

namespace {

using faults::TLines;

std::string Garbage(std::size_t size) {
    return faults::Garbage(size, 12345u);
}

// A file that is not a registry is refused with a clean line and left as it was; the window
// still opens and the program ends the orderly way.
TEST(RegistryFault, CorruptBeforeStart) {
    const struct {
        const char* Name;
        std::string Content;
    } cases[] = {
        {"empty", ""},
        {"garbage", Garbage(4096)},
        {"right magic, wrong rest", "KVTSHREG" + Garbage(4088)},
        {"NUL bytes", std::string(311360, '\0')},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.Name);
        TInstallation inst;
        inst.WriteConfiguration({});
        WriteAll(inst.Root("registry"), each.Content);
        inst.Start();
        ASSERT_TRUE(inst.WaitForMessage(faults::FormUp)) << inst.StdErr();
        inst.Signal(SIGTERM);
        EXPECT_EQ(inst.Wait(), 0) << inst.StdErr();
        EXPECT_TRUE(inst.ErrorBoxes().empty());
        const TLines log = inst.LogMessages();
        const auto open = std::find_if(log.begin(), log.end(), [](const std::string& line) {
            return line.rfind("KVTShOpen ", 0) == 0;
        });
        ASSERT_NE(open, log.end());
        EXPECT_LT(std::stoi(open->substr(10)), 0) << *open;
        EXPECT_EQ(ReadAll(inst.Root("registry")), each.Content);
    }
}

// Whatever happens to the file under the running program, the program keeps its own mapping
// (or, when the file is cut short under it, reads it as empty), does not crash, and closes the
// registry cleanly at the end.
TEST(RegistryFault, RemovedOrReplacedWhileRunning) {
    const struct {
        const char* Name;
        std::function<void(const std::string&)> Spoil;
    } cases[] = {
        {"removed", [](const std::string& path) { std::filesystem::remove(path); }},
        {"replaced by another file",
         [](const std::string& path) {
             WriteAll(path + ".new", Garbage(1000));
             std::filesystem::rename(path + ".new", path);
         }},
        {"overwritten in place",
         [](const std::string& path) {
             const auto size = std::filesystem::file_size(path);
             WriteAll(path, Garbage(size));
         }},
        {"cut short in place", [](const std::string& path) { truncate(path.c_str(), 100); }},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.Name);
        TInstallation inst;
        inst.WriteConfiguration({});
        inst.Start();
        ASSERT_TRUE(inst.WaitForMessage(faults::FormUp)) << inst.StdErr();
        each.Spoil(inst.Root("registry"));
        usleep(300 * 1000);  // let the program run on the spoiled file for a while
        inst.Signal(SIGTERM);
        EXPECT_EQ(inst.Wait(), 0) << inst.StdErr();
        EXPECT_TRUE(inst.ErrorBoxes().empty());
        EXPECT_TRUE(faults::Contains(inst.LogMessages(), "KVTShClose 0"));
    }
}

}  // namespace
