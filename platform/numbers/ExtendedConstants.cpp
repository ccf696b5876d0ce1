#include "platform/numbers/ExtendedConstants.h"

namespace platform {

// The compiler rounds decimal literals and constant quotients of long double to nearest, ties
// to even, exactly as the run-time conversion and division do (the tests check both).
constinit const Extended IncreaseFactors[6] = {1.1L, 1.01L, 1.001L, 1.0001L, 1.00001L, 1.000001L};
constinit const Extended DecreaseFactors[6] = {1.0L / 1.1L,    1.0L / 1.01L,    1.0L / 1.001L,
                                               1.0L / 1.0001L, 1.0L / 1.00001L, 1.0L / 1.000001L};
constinit const Extended OneOver62 = 1.0L / 62.0L;
constinit const Extended CoefficientIncreaseLimit = 10.0L;
constinit const Extended CoefficientDecreaseLimit = 0.000001L;

}  // namespace platform
