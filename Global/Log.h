#pragma once

#include <string>
#include <string_view>

#include "platform/FileSystem.h"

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

// The log line for a file read that was refused: "Cannot read " + file + ": " + reason. Written
// once until a read of that file succeeds or finds it missing again; nothing for those. Never
// raises: a reader has no one to tell but the log.
void NoteFileRead(const std::string& fileName, const platform::TFileContent& content);

}  // namespace Global
