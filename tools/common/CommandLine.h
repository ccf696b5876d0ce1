#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <string>

#include "TParseExit.h"

namespace tools {

// --registry FILE into `registry`, with the help text every tool shows.
CLI::Option* AddRegistryOption(CLI::App& app, std::string& registry, const std::string& help);
// --version, answered with "NAME VERSION".
void AddVersionFlag(CLI::App& app, const std::string& programName);
// What a driver's command line starts with: its name (not the path it was started by) in the
// help, --version, the footer and --registry FILE.
void AddDriverBasics(CLI::App& app, const std::string& programName, const std::string& footer,
                     std::string& registry);
// Parses; nothing when the program is to run, else how it ends: --help and --version with their
// exit code (0), a usage error with ExitUsage.
std::optional<TParseExit> Parse(CLI::App& app, int argc, const char* const* argv);
// A usage fault found after parsing: "NAME: what" on standard error, ExitUsage.
TParseExit UsageError(const std::string& programName, const std::string& what);
// Makes `registry`, when given, the registry every KVTShOpen of this process uses.
void UseRegistry(const std::string& registry);

}  // namespace tools
