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

// Creates the data directory if missing, keeps the previous run's log as LogName + ".1", empties
// the log and writes its two opening lines.
void CreateLog();

// Makes the INI layer's report of a refused read ("Cannot read " + file + ": " + reason) a log
// line. A line that cannot be written is dropped: a reader has no one else to tell.
void ReportReadsToLog();

}  // namespace Global
