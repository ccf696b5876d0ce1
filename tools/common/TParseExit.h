#pragma once

#include <string>
#include <variant>

namespace tools {

// A command line that ends the program before it runs: help, version, or a usage error, with
// what goes to standard output and to standard error.
struct TParseExit {
    int Code = 0;
    std::string Out;
    std::string Err;
};

// What a tool's ParseCommandLine returns: its options, or how to end.
template <typename TOptions>
using TParsed = std::variant<TOptions, TParseExit>;

// Prints the texts and gives the exit code.
int Finish(const TParseExit& exit);

}  // namespace tools
