#include <chrono>
#include <iostream>

#include "Commands.h"
#include "ExitCode.h"
#include "HistoryText.h"
#include "TimeText.h"
#include "tools/store/TStore.h"

namespace kvt {

int History(const THistoryOptions& options) {
    using namespace std::chrono;
    const int64_t nowMs =
        duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    auto from = ParseTime(options.From, nowMs);
    auto to = ParseTime(options.To, nowMs);
    if (!from || !to) {
        std::cerr << "kvt: history: " << (!from ? options.From : options.To)
                  << " is no time (now, -15m, -8h, -30d, 2026-01-03T10:00:00Z, @MS)\n";
        return ExitUsage;
    }
    store::TStoreOptions storeOptions;
    storeOptions.FLocation = options.Database;
    storeOptions.FPlant = options.Plant;
    storeOptions.FReadOnly = true;
    store::THistoryQuery query;
    query.FVariables = options.Variables;
    query.FFromMs = *from;
    query.FToMs = *to;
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
