// kvt alarms: the active alarms and the journal from the plant's store.
#include <chrono>
#include <iostream>

#include "AlarmsText.h"
#include "Commands.h"
#include "ExitCode.h"
#include "TimeText.h"

namespace kvt {

int Alarms(const TAlarmsOptions& options) {
    using namespace std::chrono;
    const int64_t nowMs =
        duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    const auto from = ParseTime(options.From, nowMs);
    const auto to = ParseTime(options.To, nowMs);
    if (!from || !to) {
        std::cerr << "kvt: alarms: " << (!from ? options.From : options.To)
                  << " is no time (now, -15m, -8h, -30d, 2027-01-03T10:00:00Z, @MS)\n";
        return ExitUsage;
    }
    store::TStoreOptions storeOptions;
    storeOptions.FLocation = options.Database;
    storeOptions.FPlant = options.Plant;
    storeOptions.FReadOnly = true;
    try {
        auto journalStore = store::OpenStore(storeOptions);
        kvtalarm::TAlarmJournal journal(*journalStore, [](const std::string& line) {
            std::cerr << "kvt: alarms: " << line << '\n';
        });
        if (!options.Journal) {
            std::cout << ActiveText(journal.LastStates(), options.Csv) << std::flush;
            return ExitDone;
        }
        store::TJournalRange range;
        range.FFromMs = *from;
        range.FToMs = *to + 1;  // the end given is taken in
        range.FSubject = options.Subject;
        range.FLimit = options.Limit;
        std::cout << JournalText(journal.Read(range), options.Csv) << std::flush;
    } catch (const store::EStoreError& error) {
        std::cerr << "kvt: alarms: " << error.what() << '\n';
        return error.Fault() == store::EStoreFault::BadRequest ? ExitUnknownOrRange : ExitUnusable;
    }
    return ExitDone;
}

}  // namespace kvt
