#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/BinDir.h"
#include "tests/support/TTempDir.h"

namespace {

namespace fs = std::filesystem;

std::string Output(const std::string& command) {
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[64];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
            output += buffer;
        }
        pclose(pipe);
    }
    return output;
}

// A locale of its own whose decimal separator is ",": no such locale need be installed.
class UserDecimalSeparatorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::ofstream(FDir / "comma") << "LC_NUMERIC\ndecimal_point \"<U002C>\"\n"
                                         "thousands_sep \"\"\ngrouping -1\nEND LC_NUMERIC\n";
        const std::string define = "localedef -c -i '" + (FDir / "comma").string() +
                                   "' -f ANSI_X3.4-1968 '" + (FDir / "xx_XX").string() +
                                   "' >/dev/null 2>&1";
        // localedef warns about the categories left out, and says so in its exit status.
        [[maybe_unused]] const int status = std::system(define.c_str());
        FHaveLocale = fs::exists(FDir / "xx_XX" / "LC_NUMERIC");
        FProbe = BinDir() + "/numbers_locale_probe";
    }
    TTempDir FTemp;
    const fs::path FDir{FTemp.Path()};
    bool FHaveLocale = false;
    std::string FProbe;
};

TEST_F(UserDecimalSeparatorTest, ReadOnceFromTheLocaleAndInjectable) {
    if (!FHaveLocale) {
        GTEST_SKIP() << "localedef cannot build a test locale here";
    }
    const std::string env = "env -u LANG -u LC_NUMERIC LOCPATH='" + FDir.string() + "' ";
    EXPECT_EQ(Output(env + "LC_ALL=xx_XX '" + FProbe + "'"), ",,#,");
    EXPECT_EQ(Output(env + "LC_ALL= LC_NUMERIC=xx_XX '" + FProbe + "'"), ",,#,");
    EXPECT_EQ(Output(env + "LC_ALL=C '" + FProbe + "'"), "..#.");
    // An unknown locale falls back to "." (without LOCPATH: glibc leaks when it searches one).
    EXPECT_EQ(Output("env -u LANG -u LC_NUMERIC LC_ALL=no_SUCH '" + FProbe + "'"), "..#.");
}

}  // namespace
