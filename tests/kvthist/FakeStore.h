#pragma once

#include <string>
#include <vector>

#include "tools/store/TStore.h"

// Records what the recorder hands the store, as text lines, so a test compares one list.
class TFakeStore : public store::TStore {
  public:
    std::vector<std::string> FCalls;
    bool FFailFlush = false;
    int FFlushes = 0;

    void Append(const store::TSample& s) override {
        FCalls.push_back(s.FVariable + "@" + std::to_string(s.FTimeMs) + "=" + Number(s.FValue));
    }
    void BeginGap(int64_t fromMs, const std::string& reason) override {
        FCalls.push_back("gap@" + std::to_string(fromMs) + " " + reason);
    }
    void EndGap(int64_t toMs) override { FCalls.push_back("end@" + std::to_string(toMs)); }
    void Flush(int64_t) override {
        if (FFailFlush) {
            throw store::EStoreError(store::EStoreFault::Unavailable, "disk full");
        }
        ++FFlushes;
    }
    void ResumeRecording(int64_t, const std::string&) override {}
    void AppendJournal(const store::TJournalEntry&) override {}
    void AppendJournalBatch(const std::vector<store::TJournalEntry>&) override {}
    std::vector<store::TJournalEntry> ReadJournal(const store::TJournalRange&) override {
        return {};
    }
    store::THistoryAnswer Query(const store::THistoryQuery&) override { return {}; }
    std::vector<std::string> Variables() override { return {}; }
    void Retain(const store::TRetention&, int64_t) override {}

    std::vector<std::string> Take() { return std::exchange(FCalls, {}); }

  private:
    static std::string Number(double v) {
        std::string text = std::to_string(v);
        text.erase(text.find_last_not_of('0') + 1);
        if (text.back() == '.') {
            text.pop_back();
        }
        return text;
    }
};
