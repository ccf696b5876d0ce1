/*
 * Replays stored fuzz inputs as ordinary tests, through the same check functions the tests name
 * for each target. ReplayAll feeds the files of a target's directories to one check and returns
 * how many it ran. Each test requires that number to be above zero, so a mistyped target name
 * cannot pass by replaying nothing.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "FuzzChecks.h"
#include "tests/support/WholeFile.h"

namespace {

namespace fs = std::filesystem;

using TCheck = std::string (*)(std::string_view);

// Every input kept for the target: its seed corpus and its crash regressions.
int ReplayAll(const std::string& target, TCheck check) {
    const char* source = std::getenv("OMNI_SOURCE_DIR");
    EXPECT_NE(source, nullptr);
    // EXPECT_NE records the failure but lets the function go on, and a path must not be built from
    // a null pointer.
    if (source == nullptr) {
        return 0;
    }
    int replayed = 0;
    for (const char* kind : {"corpus", "regressions"}) {
        const fs::path dir = fs::path(source) / "fuzz" / kind / target;
        // Either directory may be absent; with both absent the count stays 0 and the caller fails.
        if (!fs::is_directory(dir)) {
            continue;
        }
        for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
            // An empty string means the input passed; other text is printed with the file's path,
            // and the remaining files still run.
            EXPECT_EQ(check(ReadAll(entry.path())), "") << entry.path();
            ++replayed;
        }
    }
    return replayed;
}

TEST(FuzzCasesTest, CoefficientText) {
    EXPECT_GT(ReplayAll("coefficient", fuzz::CheckCoefficientText), 0);
}

TEST(FuzzCasesTest, IniReader) {
    EXPECT_GT(ReplayAll("ini_reader", fuzz::CheckIniReader), 0);
}

TEST(FuzzCasesTest, IniWriter) {
    EXPECT_GT(ReplayAll("ini_writer", fuzz::CheckIniWriter), 0);
}

TEST(FuzzCasesTest, RegistryOpen) {
    EXPECT_GT(ReplayAll("registry_open", fuzz::CheckRegistryOpen), 0);
}

TEST(FuzzCasesTest, ServerRequest) {
    EXPECT_GT(ReplayAll("server_request", fuzz::CheckServerRequest), 0);
}

TEST(FuzzCasesTest, ModbusMap) {
    EXPECT_GT(ReplayAll("modbus_map", fuzz::CheckModbusMap), 0);
}

TEST(FuzzCasesTest, MqttPayload) {
    EXPECT_GT(ReplayAll("mqtt_payload", fuzz::CheckMqttPayload), 0);
}

TEST(FuzzCasesTest, MirrorMessages) {
    EXPECT_GT(ReplayAll("mirror_messages", fuzz::CheckMirrorMessages), 0);
}

}  // namespace
