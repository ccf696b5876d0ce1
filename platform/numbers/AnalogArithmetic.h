#pragma once

#include <cstdint>
#include <optional>

#include "platform/numbers/TReal48.h"

namespace platform {

// The arithmetic of the analog pass and the calibration editor: each product is formed in
// extended precision and stored as a 6-byte real, as the panel has always done.

// The trimmed mean d * (1/62) of a sum d of 62 samples; every such sum fits.
TReal48 TrimmedMean(int32_t sum);

// The nearest integer, halves to the even neighbour; values beyond the 32-bit range saturate.
int32_t RoundHalfEven(TReal48 value);

// (mean - offset) * coefficient; empty when the 6-byte real cannot hold the product.
std::optional<TReal48> ScaleValue(TReal48 mean, int32_t offset, TReal48 coefficient);

// coefficient * factor; empty when the 6-byte real cannot hold the product.
std::optional<TReal48> StepCoefficient(TReal48 coefficient, Extended factor);

}  // namespace platform
