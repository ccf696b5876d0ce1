#pragma once

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "tests/support/TArgv.h"
#include "tools/common/TParseExit.h"

// A list of option values as one comparable text: "a,b,".
inline std::string Join(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) {
        text += item + ",";
    }
    return text;
}

// One row of a tool's command-line table.
struct TCommandLineCase {
    std::vector<std::string> Args;
    int Code;          // -1: the program runs with the options Text describes
    std::string Text;  // else: what its output or error message contains
};

// Runs every row through `parse` (a tool's ParseCommandLine); `describe` renders the options.
template <typename TOptions, typename TParse, typename TDescribe>
void CheckCommandLine(const std::string& program, TParse parse, TDescribe describe,
                      const std::vector<TCommandLineCase>& cases) {
    for (const TCommandLineCase& c : cases) {
        const TArgv argv(program, c.Args);
        const tools::TParsed<TOptions> parsed = parse(argv.Count(), argv.Values());
        std::string args;
        for (const std::string& arg : c.Args) {
            args += " " + arg;
        }
        if (c.Code < 0) {
            ASSERT_TRUE(std::holds_alternative<TOptions>(parsed)) << program << args;
            EXPECT_EQ(describe(std::get<TOptions>(parsed)), c.Text) << program << args;
        } else {
            ASSERT_TRUE(std::holds_alternative<tools::TParseExit>(parsed)) << program << args;
            const auto& exit = std::get<tools::TParseExit>(parsed);
            EXPECT_EQ(exit.Code, c.Code) << program << args;
            EXPECT_NE((exit.Out + exit.Err).find(c.Text), std::string::npos)
                << program << args << ": " << exit.Out << exit.Err;
        }
    }
}
