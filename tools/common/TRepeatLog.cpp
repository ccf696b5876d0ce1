#include "TRepeatLog.h"

#include "TEventLog.h"

namespace tools {

namespace {

const std::string OtherCauses = "\x01other";  // no real cause text starts with a control byte

}  // namespace

TRepeatLog::TRepeatLog(TEventLog& log)
    : FSink([&log](const std::string& line) { log.Line(line); }) {}

TRepeatLog::~TRepeatLog() {
    try {
        ClearAll();
    } catch (...) {  // nowhere left to say it
    }
}

void TRepeatLog::Summarise(TCause& cause) {
    if (cause.Repeats > 0) {
        std::string line = cause.Text + " ... " + std::to_string(cause.Repeats) +
                           (cause.Repeats == 1 ? " more time" : " more times") +
                           " in the last minute";
        // Repeats of other subjects than the line's own are said by name, not counted as its.
        const bool others =
            cause.Unnamed > 0 || cause.BySubject.size() > 1 ||
            (cause.BySubject.size() == 1 && cause.BySubject.begin()->first != cause.Subject);
        if (others) {
            std::string list;
            for (const auto& [subject, count] : cause.BySubject) {
                list += (list.empty() ? "" : ", ") + subject + " " + std::to_string(count);
            }
            if (cause.Unnamed > 0) {
                list += (list.empty() ? "" : ", ") + std::to_string(cause.Unnamed) + " of others";
            }
            line += " (" + list + ")";
        }
        FSink(line);
        cause.Repeats = 0;
        cause.BySubject.clear();
        cause.Unnamed = 0;
    }
}

void TRepeatLog::Report(const std::string& cause, const std::string& subject,
                        const std::string& text, TClock::time_point now) {
    Flush(now);
    auto found = FCauses.find(cause);
    if (found == FCauses.end()) {
        const bool room = FCauses.size() < MaxCauses - 1;
        found = FCauses.find(room ? cause : OtherCauses);
        if (found == FCauses.end()) {
            // The shared entry's line is not that of the cause that opened it: its summary
            // must not count the others under that one's words.
            FCauses.emplace(room ? cause : OtherCauses,
                            TCause{room ? text : "lines of further causes",
                                   now,
                                   0,
                                   room ? subject : std::string(),
                                   {},
                                   0});
            FSink(text);
            return;
        }
    }
    TCause& entry = found->second;
    ++entry.Repeats;
    if (subject.empty()) {
        return;
    }
    if (const auto counted = entry.BySubject.find(subject); counted != entry.BySubject.end()) {
        ++counted->second;
    } else if (entry.BySubject.size() < MaxNamedSubjects) {
        entry.BySubject.emplace(subject, 1);
    } else {
        ++entry.Unnamed;
    }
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
