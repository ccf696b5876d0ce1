/*
 * Groups log lines by cause in a table whose entries live for one window at most between flushes:
 * Report opens an entry or counts it up, while Flush, Clear and ClearAll summarise and erase.
 * Erasing is what lets the next occurrence be logged in full again.
 */
#include "TRepeatLog.h"

namespace tools {

namespace {

const std::string OtherCauses = "\x01other";  // no real cause text starts with a control byte

}  // namespace

void TRepeatLog::Summarise(TCause& cause) {
    if (cause.Repeats > 0) {
        FSink(cause.Text + " ... " + std::to_string(cause.Repeats) +
              (cause.Repeats == 1 ? " more time" : " more times") + " in the last minute");
        cause.Repeats = 0;
    }
}

void TRepeatLog::Report(const std::string& cause, const std::string& text, TClock::time_point now) {
    // Expired entries go first, so a cause whose minute is over is logged as new rather than
    // counted.
    Flush(now);
    auto found = FCauses.find(cause);
    if (found == FCauses.end()) {
        // The last place is kept for OtherCauses: with MaxCauses at 256, 255 causes get their own
        // entry and the next new one opens the shared one.
        const bool room = FCauses.size() < MaxCauses - 1;
        found = FCauses.find(room ? cause : OtherCauses);
        if (found == FCauses.end()) {
            FCauses.emplace(room ? cause : OtherCauses, TCause{text, now, 0});
            FSink(text);
            return;
        }
    }
    ++found->second.Repeats;
}

void TRepeatLog::Flush(TClock::time_point now) {
    for (auto it = FCauses.begin(); it != FCauses.end();) {
        if (now - it->second.Start < Window) {
            ++it;
            continue;
        }
        Summarise(it->second);
        it = FCauses.erase(it);  // the next occurrence is news again and is logged whole
    }
}

void TRepeatLog::Clear(const std::string& cause) {
    if (const auto found = FCauses.find(cause); found != FCauses.end()) {
        Summarise(found->second);
        FCauses.erase(found);
    }
}

void TRepeatLog::ClearAll() {
    for (auto& [cause, entry] : FCauses) {
        Summarise(entry);
    }
    FCauses.clear();
}

}  // namespace tools
