#pragma once

#include "platform/numbers/TReal48.h"

namespace platform {

// Step factors of the calibration editor by step index 0..5 (10 % ... 0.0001 %): the decimal
// numbers rounded to extended, and their extended reciprocals.
extern const Extended IncreaseFactors[6];
extern const Extended DecreaseFactors[6];

// 1/62 rounded to extended: the trimmed mean of 64 samples less the highest and the lowest.
extern const Extended OneOver62;

// An increase step applies only below the upper limit (10), a decrease step only above the lower
// limit (0.000001 rounded to extended); both look at the coefficient before the step.
extern const Extended CoefficientIncreaseLimit;
extern const Extended CoefficientDecreaseLimit;

}  // namespace platform
