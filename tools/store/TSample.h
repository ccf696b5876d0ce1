#pragma once

#include <cstdint>
#include <string>

namespace store {

// One recorded value of one variable. The store keeps only samples the plant vouched for
// (the truth rule held); whatever is not good is a gap with its reason, never a sample.
struct TSample {
    std::string FVariable;
    int64_t FTimeMs = 0;  // milliseconds since 1970-01-01 UTC
    double FValue = 0;    // a byte variable's 0..255, or an analog channel's engineering value
};

// A time when the plant was not live, [FFromMs, FToMs); FToMs is 0 while it lasts.
struct TGap {
    int64_t FFromMs = 0;
    int64_t FToMs = 0;
    std::string FReason;
};

}  // namespace store
