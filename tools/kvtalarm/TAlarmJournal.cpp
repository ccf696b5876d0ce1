#include "TAlarmJournal.h"

#include <algorithm>
#include <limits>

namespace kvtalarm {

namespace {

void Shelving(TAlarmJournal::TLast& item, const store::TJournalEntry& shelve) {
    try {
        item.ShelvedUntilMs = std::stoll(shelve.FValue);
    } catch (const std::exception&) {
        item.ShelvedUntilMs.reset();  // not ours: the alarm shows again at once
    }
    item.ShelveReason = shelve.FText;
}

}  // namespace

bool TAlarmJournal::Append(store::TJournalEntry entry) {
    FPending.push_back(std::move(entry));
    return Retry();
}

bool TAlarmJournal::Append(std::vector<store::TJournalEntry> entries) {
    for (store::TJournalEntry& entry : entries) {
        FPending.push_back(std::move(entry));
    }
    return Retry();
}

bool TAlarmJournal::Retry() {
    std::vector<store::TJournalEntry> batch;
    while (!FPending.empty()) {
        const size_t count = std::min(FPending.size(), BatchLimit);
        batch.assign(FPending.begin(), FPending.begin() + ptrdiff_t(count));
        try {
            FStore.AppendJournalBatch(batch);
        } catch (const store::EStoreError& e) {
            // Once when the store fails, then at each further thousand entries waiting, not at
            // each try.
            if (!FFailing || FPending.size() / 1000 > FLoggedSize / 1000) {
                FLog("journal: the store did not take an entry (" + std::string(e.what()) + "); " +
                     std::to_string(FPending.size()) + " entries wait");
                FLoggedSize = FPending.size();
            }
            FFailing = true;
            return false;
        }
        FPending.erase(FPending.begin(), FPending.begin() + ptrdiff_t(count));
    }
    if (FFailing) {
        FLog("journal: the store takes entries again; none was lost");
        FFailing = false;
    }
    return true;
}

std::vector<store::TJournalEntry> TAlarmJournal::Read(const store::TJournalRange& range) {
    return FStore.ReadJournal(range);
}

std::map<std::string, TAlarmJournal::TLast> TAlarmJournal::LastStates() {
    std::map<std::string, TLast> last;
    std::map<std::string, store::TJournalEntry> shelves;
    store::TJournalRange range;
    range.FFromMs = std::numeric_limits<int64_t>::min();
    range.FToMs = std::numeric_limits<int64_t>::max();
    range.FLimit = 5000;
    int64_t seenSequence = 0;
    for (;;) {
        const std::vector<store::TJournalEntry> page = FStore.ReadJournal(range);
        bool fresh = false;
        for (const auto& entry : page) {
            // A page starts at the last one's time again, so entries of the same millisecond
            // are not skipped; those already taken are known by their sequence.
            if (entry.FSequence <= seenSequence) {
                continue;
            }
            fresh = true;
            seenSequence = entry.FSequence;
            if (entry.FKind == ShelveKind) {
                shelves[entry.FSubject] = entry;
                // Shelving again while shelved moves the end without a new state entry.
                if (const auto item = last.find(entry.FSubject);
                    item != last.end() && item->second.State.State == TAlarmState::Shelved) {
                    Shelving(item->second, entry);
                }
            } else if (entry.FKind == StateKind) {
                if (const auto record = ParseStateText(entry.FText)) {
                    TLast& item = last[entry.FSubject];
                    item = TLast{*record, entry.FTimeMs, std::nullopt, ""};
                    if (const auto shelve = shelves.find(entry.FSubject);
                        record->State == TAlarmState::Shelved && shelve != shelves.end()) {
                        Shelving(item, shelve->second);
                    }
                }
            }
        }
        if (page.size() < range.FLimit) {
            break;
        }
        if (!fresh) {
            range.FLimit *= 2;  // a whole page within one millisecond: take more at once
            continue;
        }
        range.FFromMs = page.back().FTimeMs;
    }
    return last;
}

}  // namespace kvtalarm
