// kvtalarm: the plant's alarms on the broker, and the journal of who did what.
#include <variant>

#include "CommandLine.h"
#include "RunAlarm.h"
#include "tools/common/StandardErrorReport.h"

int main(int argc, char** argv) {
    tools::ReportReadsToStandardError("kvtalarm");
    const auto parsed = kvtalarm::ParseCommandLine(argc, argv);
    if (const auto* exit = std::get_if<tools::TParseExit>(&parsed)) {
        return tools::Finish(*exit);
    }
    return kvtalarm::RunAlarm(std::get<kvtalarm::TAlarmOptions>(parsed), argv[0]);
}
