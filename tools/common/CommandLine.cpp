#include "CommandLine.h"

#include <stdlib.h>

#include <iostream>
#include <sstream>

#include "ExitCodes.h"
#include "tools/common/Version.h"

namespace tools {

int Finish(const TParseExit& exit) {
    std::cout << exit.Out << std::flush;
    std::cerr << exit.Err << std::flush;
    return exit.Code;
}

CLI::Option* AddRegistryOption(CLI::App& app, std::string& registry, const std::string& help) {
    return app.add_option("--registry", registry, help);
}

void AddVersionFlag(CLI::App& app, const std::string& programName) {
    app.set_version_flag("--version", programName + " " + ProjectVersion);
}

void AddDriverBasics(CLI::App& app, const std::string& programName, const std::string& footer,
                     std::string& registry) {
    app.name(programName);
    AddVersionFlag(app, programName);
    app.footer(footer);
    AddRegistryOption(app, registry, "Registry file to use instead of KVTSH_REGISTRY")
        ->option_text("FILE");
}

std::optional<TParseExit> Parse(CLI::App& app, int argc, const char* const* argv) {
    try {
        app.parse(argc, argv);
        return std::nullopt;
    } catch (const CLI::ParseError& e) {
        // Collects what CLI11 would print, so that the texts reach the streams only through
        // Finish.
        std::ostringstream out, err;
        const int code = app.exit(e, out, err);
        // Help and version end with 0; every other fault of the command line is a usage error.
        return TParseExit{code == 0 ? ExitDone : ExitUsage, out.str(), err.str()};
    }
}

TParseExit UsageError(const std::string& programName, const std::string& what) {
    return TParseExit{ExitUsage, "", programName + ": " + what + "\n"};
}

void UseRegistry(const std::string& registry) {
    if (!registry.empty()) {
        ::setenv("KVTSH_REGISTRY", registry.c_str(), 1);
    }
}

}  // namespace tools
