#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TAlarmJournal.h"
#include "tools/store/TJournalEntry.h"

namespace kvt {

// A time for kvt alarms, as milliseconds since 1970 UTC: "now", back from now ("-90s", "-15m",
// "-8h", "-30d"), a UTC time "2027-01-03T10:00:00Z" (seconds and ".mmm" optional), or "@MS".
std::optional<int64_t> AlarmTime(std::string_view text, int64_t nowMs);
// "2027-01-03T10:00:00.000Z".
std::string AlarmTimeText(int64_t ms);

// The alarms whose last journaled state is not normal, one line each, the most recent first;
// as CSV (id,state,active,acknowledged,since) when csv.
std::string ActiveText(const std::map<std::string, kvtalarm::TAlarmJournal::TLast>& last, bool csv);
// The entries, one line each; as CSV (time,kind,subject,value,login,text) when csv.
std::string JournalText(const std::vector<store::TJournalEntry>& entries, bool csv);

}  // namespace kvt
