// kvt: look at and change the shared-variable registry from a shell.
#include <variant>

#include "CommandLine.h"
#include "RunCommand.h"

int main(int argc, char** argv) {
    const auto parsed = kvt::ParseCommandLine(argc, argv);
    if (const auto* exit = std::get_if<tools::TParseExit>(&parsed)) {
        return tools::Finish(*exit);
    }
    return kvt::RunCommand(std::get<kvt::TKvtOptions>(parsed));
}
