#include "Global/ini/ReadReport.h"

#include <mutex>
#include <set>
#include <string>
#include <utility>

namespace Global {

namespace {

// Guards the reporter and the files already reported; the reporter itself runs outside it, so a
// slow log never holds up another thread's read.
std::mutex ReportMutex;

TReadReporter& Reporter() {
    static TReadReporter reporter;
    return reporter;
}

std::set<std::string>& Refused() {
    static std::set<std::string> refused;
    return refused;
}

}  // namespace

void SetReadReporter(TReadReporter reporter) {
    const std::lock_guard lock(ReportMutex);
    Reporter() = std::move(reporter);
}

void NoteFileRead(const std::string& fileName, const platform::TFileContent& content) {
    TReadReporter reporter;
    {
        const std::lock_guard lock(ReportMutex);
        if (content.State != platform::TFileContent::TState::Refused) {
            Refused().erase(fileName);
            return;
        }
        if (!Refused().insert(fileName).second) {
            return;
        }
        reporter = Reporter();
    }
    if (reporter) {
        reporter("Cannot read " + fileName + ": " + content.Reason);
    }
}

}  // namespace Global
