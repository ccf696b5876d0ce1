#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace kvthist {

// How one analog variable is recorded: a new sample when the value moved by at least the
// deadband since the last one recorded, and at least one every longest interval.
struct TAnalogRule {
    double FDeadband = 0;  // 0: every change
    int64_t FLongestMs = 600000;
};

// The settings file's content, with the defaults it documents.
struct THistSettings {
    std::string FDatabase;  // empty: the command line's, or the default file
    std::string FPlant;     // empty: the host name
    int64_t FFlushMs = 1000;
    int64_t FStaleAfterMs = 3000;
    int64_t FRawDays = 90;
    int64_t FAggregateDays = 1825;
    std::string FQueue;  // PostgreSQL's local queue file; empty: beside the default state
    uint64_t FQueueLimitMb = 256;
    TAnalogRule FAnalog;  // every analog variable without its own section
    struct TRuleAt {
        TAnalogRule FRule;
        int FLine = 0;  // the section's line, for a fault found once the registry is known
    };
    std::map<std::string, TRuleAt> FRules;  // by variable name
};

}  // namespace kvthist
