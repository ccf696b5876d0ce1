/*
 * Times the arithmetic from a ring of readings to a formatted value, first for a whole module and
 * then in parts. Inputs are built and coefficients parsed ahead of the loops, so neither is timed;
 * the module case also reports heap allocations per pass.
 */
#include <benchmark/benchmark.h>

#include "AllocationCounter.h"
#include "iod_u/AnalogFilter.h"
#include "platform/numbers/AnalogArithmetic.h"
#include "platform/numbers/CoefficientText.h"

namespace {

// The arithmetic of one pass for one module: eight rings scanned, filtered, scaled and formatted.
void BM_FilterModule(benchmark::State& state) {
    int32_t rings[iod_u::AnalogModuleChannelCount][iod_u::RingSize];
    for (int i = 0; i < iod_u::AnalogModuleChannelCount; ++i) {
        for (int slot = 0; slot < iod_u::RingSize; ++slot) {
            // Spreads the slots over 0 to 60 above a base of their own for each ring: ring 1, slot
            // 1 gives 6000 + 37 + 50 = 6087.
            rings[i][slot] = 6000 + 37 * i + (slot * 7919) % 61;
        }
    }
    const platform::TReal48 coefficient = platform::ParseCoefficient("1.1").Value;
    int pos = 0;
    // Read after the setup, so the difference taken below leaves out what the parsing allocated.
    const std::size_t before = bench::Allocations.load();
    for (auto _ : state) {
        for (int i = 0; i < iod_u::AnalogModuleChannelCount; ++i) {
            // One slot changes in each ring before its sum, so no pass repeats the last one's
            // input. After RingSize passes the starting values are all replaced and the rings hold
            // 6000 to 6000 + RingSize - 1.
            rings[i][pos] = 6000 + pos;
            const iod_u::TAnalogValue value =
                iod_u::FilterValue(iod_u::TrimmedSum(rings[i]), 100, coefficient, '.');
            benchmark::DoNotOptimize(value);
        }
        pos = (pos + 1) % iod_u::RingSize;
    }
    state.counters["allocs/pass"] =
        benchmark::Counter(static_cast<double>(bench::Allocations.load() - before) /
                           static_cast<double>(state.iterations()));
}
BENCHMARK(BM_FilterModule);

// The parts of one channel, to see where a pass spends its time.
void BM_TrimmedSum(benchmark::State& state) {
    int32_t ring[iod_u::RingSize];
    for (int slot = 0; slot < iod_u::RingSize; ++slot) {
        ring[slot] = 6000 + (slot * 7919) % 61;
    }
    for (auto _ : state) {
        // The ring never changes in this loop; without this the compiler could compute the sum
        // once and reuse it.
        benchmark::DoNotOptimize(ring);
        benchmark::DoNotOptimize(iod_u::TrimmedSum(ring));
    }
}
BENCHMARK(BM_TrimmedSum);

void BM_FormatFixed(benchmark::State& state) {
    platform::Extended value = 1234.56789L;
    for (auto _ : state) {
        benchmark::DoNotOptimize(value);
        benchmark::DoNotOptimize(platform::FormatFixed(value, '.'));
    }
}
BENCHMARK(BM_FormatFixed);

void BM_FilterValue(benchmark::State& state) {
    const platform::TReal48 coefficient = platform::ParseCoefficient("1.1").Value;
    // Stands in the place of the TrimmedSum result that BM_FilterModule passes, so the scan of the
    // ring is left out of the time.
    int32_t d = 372123;
    for (auto _ : state) {
        benchmark::DoNotOptimize(d);
        benchmark::DoNotOptimize(iod_u::FilterValue(d, 100, coefficient, '.'));
    }
}
BENCHMARK(BM_FilterValue);

void BM_TrimmedMeanAndScale(benchmark::State& state) {
    const platform::TReal48 coefficient = platform::ParseCoefficient("1.1").Value;
    int32_t d = 372123;
    for (auto _ : state) {
        benchmark::DoNotOptimize(d);
        // The mean is computed once and serves both the rounding and the scaling, which starts
        // from the unrounded mean.
        const platform::TReal48 mean = platform::TrimmedMean(d);
        benchmark::DoNotOptimize(platform::RoundHalfEven(mean));
        benchmark::DoNotOptimize(platform::ScaleValue(mean, 100, coefficient));
    }
}
BENCHMARK(BM_TrimmedMeanAndScale);

}  // namespace
