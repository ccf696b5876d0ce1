#pragma once

#include <cstdint>

#include "iod_u/RackPlan.h"
#include "platform/numbers/NumberText.h"
#include "platform/numbers/TReal48.h"

namespace iod_u {

// Samples kept per channel: about two seconds of readings at one pass every 30 ms.
inline constexpr int RingSize = 64;

// The sum of a channel's ring less exactly one highest and one lowest sample, also when several
// slots share the extreme value. The scan starts from slot 0, as the zeros of a ring that is not
// yet full take part.
int32_t TrimmedSum(const int32_t (&ring)[RingSize]);

// What one channel shows after a pass.
struct TAnalogValue {
    int32_t Raw = 0;             // the trimmed mean rounded half to even
    platform::TNumberText Text;  // the label's text: "+0.403226", "-2.258065", "overflow"
};

// Filters and scales one channel: mean = d / 62 held as a 6-byte real, raw = mean rounded half to
// even, scaled = (mean - offset) * coefficient held as a 6-byte real (from the unrounded mean),
// shown in the fixed form with "." as decimal point and "+" before values >= 0. A scaled value the
// 6-byte real cannot hold shows "overflow".
TAnalogValue FilterValue(int32_t trimmedSum, int32_t offset, platform::TReal48 coefficient,
                         char decimalSeparator);

}  // namespace iod_u
