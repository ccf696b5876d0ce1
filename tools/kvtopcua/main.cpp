// kvtopcua: the registry as an OPC UA server, with the panel's rack as its address space.
#include <variant>

#include "CommandLine.h"
#include "RunOpcua.h"
#include "tools/common/StandardErrorReport.h"

int main(int argc, char** argv) {
    tools::ReportReadsToStandardError("kvtopcua");
    const auto parsed = kvtopcua::ParseCommandLine(argc, argv);
    if (const auto* exit = std::get_if<tools::TParseExit>(&parsed)) {
        return tools::Finish(*exit);
    }
    const auto& options = std::get<kvtopcua::TOpcuaOptions>(parsed);
    if (options.HashPassword) {
        return kvtopcua::HashPassword();
    }
    return kvtopcua::RunOpcua(options, argv[0]);
}
