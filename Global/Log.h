#pragma once

#include <string>
#include <string_view>

namespace Global {

// "hh:mm:ss.zzz - " for the current local time (always 15 characters).
std::string TimePrefix();

// Appends one line (time prefix + message + CR LF) to the event log; opens and closes the file
// for every line. Raises platform::EInOutError when the log cannot be opened, written or closed.
// Safe to call from several threads at once.
void WriteLog(std::string_view message);

// Creates the data directory if missing, empties the log and writes its two opening lines.
void CreateLog();

}  // namespace Global
