// The number texts and one channel's scaling step of the analog pass, per call.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "platform/numbers/AnalogArithmetic.h"
#include "platform/numbers/CoefficientText.h"
#include "platform/numbers/NumberText.h"

namespace platform {
namespace {

// Values as the panel meets them: coefficients near 1 and scaled values of all sizes.
const Extended Values[] = {1.1000000000003638L,
                           0.403225806451613L,
                           -2.258064516129032L,
                           123456789.123L,
                           9.99999999998899e-5L,
                           0.016129032258064516L,
                           1e12L,
                           -100.0L};
constexpr int ValueCount = sizeof Values / sizeof Values[0];

void BM_FormatGeneral(benchmark::State& state) {
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(FormatGeneral(Values[i], '.'));
        i = (i + 1) % ValueCount;
    }
}
BENCHMARK(BM_FormatGeneral);

void BM_FormatFixed(benchmark::State& state) {
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(FormatFixed(Values[i], '.'));
        i = (i + 1) % ValueCount;
    }
}
BENCHMARK(BM_FormatFixed);

void BM_ParseCoefficient(benchmark::State& state) {
    const char* texts[] = {"1.1", "1.10000000000036", "0.0001", "-2.5", "9.95544441915325E-7"};
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ParseCoefficient(texts[i]));
        i = (i + 1) % 5;
    }
}
BENCHMARK(BM_ParseCoefficient);

// One channel of the analog pass: mean, raw value, scaled value and its fixed text.
void BM_AnalogScalingStep(benchmark::State& state) {
    const TReal48 coefficient = ParseCoefficient("1.1").Value;
    int32_t sum = -140;
    for (auto _ : state) {
        const TReal48 mean = TrimmedMean(sum);
        benchmark::DoNotOptimize(RoundHalfEven(mean));
        const auto scaled = ScaleValue(mean, 100, coefficient);
        benchmark::DoNotOptimize(FormatFixed(scaled->ToExtended(), '.'));
        sum = sum * 7 % 2000003 + 6225;
    }
}
BENCHMARK(BM_AnalogScalingStep);

}  // namespace
}  // namespace platform
