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

// The alarms whose last journaled state is not normal, one line each, the most recent first;
// as CSV (id,state,active,acknowledged,since) when csv.
std::string ActiveText(const std::map<std::string, kvtalarm::TAlarmJournal::TLast>& last, bool csv);
// The entries, one line each; as CSV (time,kind,subject,value,login,text) when csv.
std::string JournalText(const std::vector<store::TJournalEntry>& entries, bool csv);

}  // namespace kvt
