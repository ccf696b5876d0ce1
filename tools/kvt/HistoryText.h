#pragma once

#include <string>

#include "tools/store/THistoryQuery.h"

namespace kvt {

// The answer as CSV: a header, then per variable its buckets (by start time) and a row for each
// gap (count 0, the gap's reason and end, empty while it lasts) at its start, in time order,
// so nothing draws a line across.
std::string HistoryCsv(const store::THistoryAnswer& answer);

}  // namespace kvt
