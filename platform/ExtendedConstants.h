#pragma once

#include "platform/TReal48.h"

namespace platform {

// Step factors of the calibration editor by step index 0..5 (10 % ... 0.0001 %): the decimal
// numbers rounded to extended, and their extended reciprocals.
extern const Extended IncreaseFactors[6];
extern const Extended DecreaseFactors[6];

// 1/62 rounded to extended: the trimmed mean of 64 samples less the highest and the lowest.
extern const Extended OneOver62;

}  // namespace platform
