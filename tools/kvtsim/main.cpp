// kvtsim: a simulated rack that keeps a registry in step, the way a real I/O server would.
#include <variant>

#include "CommandLine.h"
#include "RunSimulator.h"
#include "tools/common/StandardErrorReport.h"

int main(int argc, char** argv) {
    tools::ReportReadsToStandardError("kvtsim");
    const auto parsed = kvtsim::ParseCommandLine(argc, argv);
    if (const auto* exit = std::get_if<tools::TParseExit>(&parsed)) {
        return tools::Finish(*exit);
    }
    return kvtsim::RunSimulator(std::get<kvtsim::TSimulatorOptions>(parsed), argv[0]);
}
