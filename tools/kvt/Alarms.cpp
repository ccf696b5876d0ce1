// kvt alarms: the active alarms and the journal from the plant's store.
#include <iostream>

#include "AlarmsText.h"
#include "Commands.h"
#include "ExitCode.h"
#include "StoreCommand.h"

namespace kvt {

int Alarms(const TAlarmsOptions& options) {
    const auto times = ReadTimeRange("alarms", options.From, options.To,
                                     "now, -15m, -8h, -30d, 2027-01-03T10:00:00Z, @MS");
    if (!times) {
        return ExitUsage;
    }
    const store::TStoreOptions storeOptions = ReadOnlyStore(options.Database, options.Plant);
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
        range.FFromMs = times->FromMs;
        range.FToMs = times->ToMs + 1;  // the end given is taken in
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
