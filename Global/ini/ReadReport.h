#pragma once

#include <functional>
#include <string>

#include "platform/FileSystem.h"

namespace Global {

// Who hears that a file could not be read: the INI layer has no log of its own, so it hands the
// message ("Cannot read " + file + ": " + reason) to the reporter its user sets. The panel sets
// one that writes its event log, a tool one that writes standard error. Without one, a refusal
// goes unreported (the read still gives the defaults).
using TReadReporter = std::function<void(const std::string& message)>;

// Sets the reporter for every later read, from any thread; an empty one reports nothing. The
// reporter may be called from several threads at once and must not raise.
void SetReadReporter(TReadReporter reporter);

// Reports a refused read once, until a read of that file succeeds or finds it missing again;
// nothing for those. Every reader of a file the user may be told about passes its result here.
void NoteFileRead(const std::string& fileName, const platform::TFileContent& content);

}  // namespace Global
