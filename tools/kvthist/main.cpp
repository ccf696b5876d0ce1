// kvthist: the historian, which records the plant from the registry into a store.
#include <variant>

#include "CommandLine.h"
#include "RunHistorian.h"
#include "tools/common/StandardErrorReport.h"

int main(int argc, char** argv) {
    tools::ReportReadsToStandardError("kvthist");
    const auto parsed = kvthist::ParseCommandLine(argc, argv);
    if (const auto* exit = std::get_if<tools::TParseExit>(&parsed)) {
        return tools::Finish(*exit);
    }
    return kvthist::RunHistorian(std::get<kvthist::THistOptions>(parsed), argv[0]);
}
