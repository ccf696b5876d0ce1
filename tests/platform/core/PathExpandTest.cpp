/*
 * Pins the path helpers with literal inputs and expected strings. Expansion is tested against a
 * fixed current directory, "/W", so the result does not depend on where the test runs or on what
 * exists there. The rest covers splitting a path in two and cutting a program name from a file
 * name.
 */
#include "platform/PathExpand.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(PathExpand, ResolvesLexicallyAgainstTheCurrentDirectory) {
    struct TCase {
        const char* Path;
        const char* Expected;
    };
    // A ".." at the root stays there, so "../../../x" from "/W" gives "/x". An absolute path
    // ignores "/W", and a trailing slash survives, as in "dir/".
    const TCase cases[] = {
        {"status.ini", "/W/status.ini"},
        {"a//b/./c/../d", "/W/a/b/d"},
        {"/A/P.INI", "/A/P.INI"},
        {"/A/"
         "/"
         "./data"
         "/"
         "P.LOG",
         "/A/data/P.LOG"},
        {"../../../x", "/x"},
        {"..", "/"},
        {".", "/W"},
        {"", "/W"},
        {"dir/", "/W/dir/"},
        {"/", "/"},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(platform::ExpandPath(c.Path, "/W"), c.Expected) << c.Path;
    }
}

TEST(PathExpand, SplitsDirectoryAndFileName) {
    // The directory part keeps its last slash, so directory plus name gives the input back:
    // "/A/B/" and "P".
    EXPECT_EQ(platform::ExtractFilePath("/A/B/P"), "/A/B/");
    EXPECT_EQ(platform::ExtractFileName("/A/B/P"), "P");
    EXPECT_EQ(platform::ExtractFilePath("P"), "");
    EXPECT_EQ(platform::ExtractFileName("P"), "P");
}

TEST(PathExpand, ProgramName) {
    EXPECT_EQ(platform::ProgramName("omniKVTlink"), "omniKVTlink");
    EXPECT_EQ(platform::ProgramName("tool.v2"), "tool.v2");
    struct TCase {
        const char* File;
        const char* Expected;
    };
    // Windows builds: exactly the last four characters go, whatever they are.
    const TCase windows[] = {
        {"P.EXE", "P"},     {"omniKVTlink.exe", "omniKVTlink"},
        {"tool.v2", "too"}, {"ab.c", ""},
        {"abc", ""},        {"program", "pro"},
    };
    // "tool.v2" loses "l.v2", not just ".v2"; a name shorter than four characters becomes empty.
    for (const TCase& c : windows) {
        EXPECT_EQ(platform::WindowsProgramName(c.File), c.Expected) << c.File;
    }
}

}  // namespace
