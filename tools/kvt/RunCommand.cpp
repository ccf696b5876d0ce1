#include "RunCommand.h"

#include "Commands.h"
#include "ExitCode.h"
#include "tools/common/CommandLine.h"

namespace kvt {

int RunCommand(const TKvtOptions& options) {
    tools::UseRegistry(options.Registry);
    switch (options.Command) {
        case TKvtCommand::List:
            return List(options.ListGlob);
        case TKvtCommand::Get:
            return Get(options.Names);
        case TKvtCommand::Set:
            return Set(options.Assignments);
        case TKvtCommand::Watch:
            return Watch(options.WatchGlobs, options.IntervalMs);
        case TKvtCommand::Create:
            return Create(options.Definitions);
        case TKvtCommand::Remove:
            return Remove(options.Force);
        case TKvtCommand::Info:
            return Info();
        case TKvtCommand::History:
            return History(options.History);
        case TKvtCommand::Alarms:
            return Alarms(options.Alarms);
    }
    return ExitUsage;
}

}  // namespace kvt
