#include <iostream>

#include "Commands.h"
#include "ExitCode.h"
#include "HistoryText.h"
#include "StoreCommand.h"
#include "tools/store/TStore.h"

namespace kvt {

int History(const THistoryOptions& options) {
    const auto times = ReadTimeRange("history", options.From, options.To,
                                     "now, -15m, -8h, -30d, 2026-01-03T10:00:00Z, @MS");
    if (!times) {
        return ExitUsage;
    }
    const store::TStoreOptions storeOptions = ReadOnlyStore(options.Database, options.Plant);
    store::THistoryQuery query;
    query.FVariables = options.Variables;
    query.FFromMs = times->FromMs;
    query.FToMs = times->ToMs;
    query.FPoints = options.Points;
    try {
        auto history = store::OpenStore(storeOptions);
        std::cout << HistoryCsv(history->Query(query)) << std::flush;
    } catch (const store::EStoreError& error) {
        std::cerr << "kvt: history: " << error.what() << '\n';
        return error.Fault() == store::EStoreFault::BadRequest ? ExitUnknownOrRange : ExitUnusable;
    }
    return ExitDone;
}

}  // namespace kvt
