// What a registry access costs: the bare atomic load (the floor), the channel accessors through
// the library, and a read by name; each also counts heap allocations per call.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>

#include "Global/Switches.h"
#include "KVTSh.h"
#include "iod_mem/iod_mem.h"

namespace {
std::atomic<uint64_t> Allocations{0};
}  // namespace

void* operator new(std::size_t size) {
    Allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size != 0 ? size : 1)) {
        return p;
    }
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

// A registry of the benchmark's own, open for the whole run.
class TBenchRegistry {
  public:
    TBenchRegistry() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kvtsh-bench-XXXXXX");
        FDir = ::mkdtemp(pattern.data());
        ::setenv("KVTSH_REGISTRY", (FDir / "registry").c_str(), 1);
        Ok = KVTShOpen(nullptr) == 0;
        iod_mem::AIBase = KVTShGetIdentVarName("AI_00");
        iod_mem::DIBase = KVTShGetIdentVarName("DI_000");
        iod_mem::DOBase = KVTShGetIdentVarName("DO_000");
        Global::WriteSignalEnable = Global::ExitButtonEnable = true;
    }
    ~TBenchRegistry() {
        KVTShClose();
        std::error_code ignored;
        std::filesystem::remove_all(FDir, ignored);
    }
    bool Ok = false;

  private:
    std::filesystem::path FDir;
};

TBenchRegistry& Registry() {
    static TBenchRegistry registry;
    return registry;
}

// Runs body once per iteration and reports the allocations per call.
template <typename Body>
void Measure(benchmark::State& state, Body body) {
    if (!Registry().Ok) {
        state.SkipWithError("the registry could not be opened");
        return;
    }
    const uint64_t before = Allocations.load();
    for (auto _ : state) {
        body();
    }
    state.counters["allocs"] = benchmark::Counter(static_cast<double>(Allocations.load() - before),
                                                  benchmark::Counter::kAvgIterations);
}

void BM_BareAtomicLoad(benchmark::State& state) {
    static std::atomic<uint32_t> value{1};
    Measure(state, [] { benchmark::DoNotOptimize(value.load(std::memory_order_acquire)); });
}
BENCHMARK(BM_BareAtomicLoad);

// The same load behind an out-of-line call into a caller's buffer: what any function-call API
// costs before it does any work.
[[gnu::noinline]] void LoadInto(const std::atomic<uint32_t>& value, void* buffer) {
    const uint32_t v = value.load(std::memory_order_acquire);
    std::memcpy(buffer, &v, sizeof v);
}

void BM_OutOfLineCall(benchmark::State& state) {
    static std::atomic<uint32_t> value{1};
    Measure(state, [] {
        uint32_t buffer = 0;
        LoadInto(value, &buffer);
        benchmark::DoNotOptimize(buffer);
    });
}
BENCHMARK(BM_OutOfLineCall);

void BM_KVTShReadVar(benchmark::State& state) {
    const int32_t id = KVTShGetIdentVarName("DI_005");
    Measure(state, [id] {
        uint32_t buffer = 0;
        KVTShReadVar(id, &buffer);
        benchmark::DoNotOptimize(buffer);
    });
}
BENCHMARK(BM_KVTShReadVar);

void BM_ReadDI(benchmark::State& state) {
    Measure(state, [] { benchmark::DoNotOptimize(iod_mem::ReadDI(5)); });
}
BENCHMARK(BM_ReadDI);

void BM_ReadDI_Sweep16(benchmark::State& state) {
    uint8_t channel = 0;
    Measure(state, [&channel] {
        benchmark::DoNotOptimize(iod_mem::ReadDI(channel));
        channel = static_cast<uint8_t>((channel + 1) & 15);
    });
}
BENCHMARK(BM_ReadDI_Sweep16);

void BM_ReadAI(benchmark::State& state) {
    Measure(state, [] { benchmark::DoNotOptimize(iod_mem::ReadAI(3)); });
}
BENCHMARK(BM_ReadAI);

void BM_GetConnectStatus(benchmark::State& state) {
    Measure(state, [] { benchmark::DoNotOptimize(iod_mem::GetConnectStatus()); });
}
BENCHMARK(BM_GetConnectStatus);

void BM_GetOutputRelay(benchmark::State& state) {
    Measure(state, [] { benchmark::DoNotOptimize(iod_mem::GetOutputRelay()); });
}
BENCHMARK(BM_GetOutputRelay);

void BM_SetDO(benchmark::State& state) {
    Measure(state, [] { iod_mem::SetDO(21); });
}
BENCHMARK(BM_SetDO);

// A write that changes the value (alternating 0 and 1) and one that stores the value already
// there: with a change log only the first is a change. Only the seven calls, so the same program
// also runs against an older library for a before-and-after comparison.
void BM_KVTShWriteVar_Changing(benchmark::State& state) {
    const int32_t id = KVTShGetIdentVarName("DO_022");
    int32_t value = 0;
    Measure(state, [id, &value] {
        value ^= 1;
        KVTShWriteVar(id, &value);
    });
}
BENCHMARK(BM_KVTShWriteVar_Changing);

void BM_KVTShWriteVar_Same(benchmark::State& state) {
    const int32_t id = KVTShGetIdentVarName("DO_023");
    const int32_t value = 1;
    Measure(state, [id, &value] { KVTShWriteVar(id, &value); });
}
BENCHMARK(BM_KVTShWriteVar_Same);

void BM_ReadDO(benchmark::State& state) {
    Measure(state, [] { benchmark::DoNotOptimize(iod_mem::ReadDO(21)); });
}
BENCHMARK(BM_ReadDO);

}  // namespace

BENCHMARK_MAIN();
