#include <benchmark/benchmark.h>

#include "AllocationCounter.h"
#include "iod_u/AnalogFilter.h"
#include "platform/CoefficientText.h"

namespace {

// The arithmetic of one pass for one module: eight rings scanned, filtered, scaled and formatted.
void BM_FilterModule(benchmark::State& state) {
    int32_t rings[iod_u::ModuleChannelCount][iod_u::RingSize];
    for (int i = 0; i < iod_u::ModuleChannelCount; ++i) {
        for (int slot = 0; slot < iod_u::RingSize; ++slot) {
            rings[i][slot] = 6000 + 37 * i + (slot * 7919) % 61;
        }
    }
    const platform::TReal48 coefficient = platform::ParseCoefficient("1.1").Value;
    int pos = 0;
    const std::size_t before = bench_analog::Allocations.load();
    for (auto _ : state) {
        for (int i = 0; i < iod_u::ModuleChannelCount; ++i) {
            rings[i][pos] = 6000 + pos;
            const iod_u::TAnalogValue value =
                iod_u::FilterValue(iod_u::TrimmedSum(rings[i]), 100, coefficient, '.');
            benchmark::DoNotOptimize(value);
        }
        pos = (pos + 1) % iod_u::RingSize;
    }
    state.counters["allocs/pass"] =
        benchmark::Counter(static_cast<double>(bench_analog::Allocations.load() - before) /
                           static_cast<double>(state.iterations()));
}
BENCHMARK(BM_FilterModule);

}  // namespace

BENCHMARK_MAIN();
