#include "platform/numbers/AnalogArithmetic.h"

#include <cmath>
#include <limits>

#include "platform/numbers/ExtendedConstants.h"

namespace platform {

TReal48 TrimmedMean(int32_t sum) {
    // |sum| < 2^31, so the mean stays far inside the 6-byte range.
    return TReal48::FromExtended(static_cast<Extended>(sum) * OneOver62).value_or(TReal48{});
}

int32_t RoundHalfEven(TReal48 value) {
    const Extended x = value.ToExtended();
    constexpr Extended Lowest = std::numeric_limits<int32_t>::min();
    constexpr Extended Highest = std::numeric_limits<int32_t>::max();
    if (x <= Lowest) {
        return std::numeric_limits<int32_t>::min();
    }
    if (x >= Highest) {
        return std::numeric_limits<int32_t>::max();
    }
    // Not nearbyint: the result must not depend on the thread's rounding mode.
    const Extended lower = std::floor(x);
    const Extended fraction = x - lower;  // exact: x has at most 40 significant bits
    auto result = static_cast<int64_t>(lower);
    if (fraction > 0.5L || (fraction == 0.5L && (result & 1) != 0)) {
        ++result;
    }
    return static_cast<int32_t>(result);
}

std::optional<TReal48> ScaleValue(TReal48 mean, int32_t offset, TReal48 coefficient) {
    return TReal48::FromExtended((mean.ToExtended() - static_cast<Extended>(offset)) *
                                 coefficient.ToExtended());
}

std::optional<TReal48> StepCoefficient(TReal48 coefficient, Extended factor) {
    return TReal48::FromExtended(coefficient.ToExtended() * factor);
}

}  // namespace platform
