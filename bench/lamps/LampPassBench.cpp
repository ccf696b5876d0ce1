// One binary refresh pass (UpdateLamps) and one connection-monitor pass (UpdateLamp) on the main
// thread, with their heap allocations. Painting is left out of the timing: the repaints a pass
// schedules are served while the clock is paused, so each pass starts from a clean window.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdint>

#include "AllocationCounter.h"
#include "BenchRegistry.h"
#include "Global/Paths.h"
#include "KVTSh.h"
#include "iod_mem/iod_mem.h"
#include "iod_spoj/TConnectControl.h"
#include "iod_u/TForm1.h"
#include "iod_u/TIOBlock.h"
#include "iod_u/TThreadStav.h"
#include "platform/widgets/TLamp.h"

namespace {

// A shown main form with one binary input and one binary output module (both index 0) and a
// Connect lamp, on a registry of its own.
class TLampRack {
  public:
    TLampRack() {
        WriteName("KVTConnectStatus", 1);
        FForm = new iod_u::TForm1();
        iod_u::Form1 = FForm;
        FForm->InputBlocks[0] = new iod_u::TIOBlock(FForm);
        FForm->InputBlocks[0]->Build(3, 0, false);
        FForm->OutputBlocks[0] = new iod_u::TIOBlock(FForm);
        FForm->OutputBlocks[0]->Build(4, 0, true);
        FConnectLamp = new platform::TLamp(FForm, 100, 100, platform::clGray);
        FForm->show();
        QCoreApplication::processEvents();
    }
    ~TLampRack() {
        delete FForm;
        iod_u::Form1 = nullptr;
    }

    platform::TPanel* ConnectLamp() const { return FConnectLamp; }

    static void WriteName(const char* name, uint8_t value) {
        const uint8_t buffer[4] = {value, 0, 0, 0};
        KVTShWriteVarName(name, buffer);
    }
    static void WriteId(int32_t id, uint8_t value) {
        const uint8_t buffer[4] = {value, 0, 0, 0};
        KVTShWriteVar(id, buffer);
    }

  private:
    bench::TBenchRegistry FRegistry;  // first: the form is made on it and gone before it
    iod_u::TForm1* FForm = nullptr;
    platform::TPanel* FConnectLamp = nullptr;
};

// Times pass() alone: before each run, change() writes the registry and the repaints of the
// previous run are served, both with the clock stopped.
template <typename Change, typename Pass>
void MeasurePass(benchmark::State& state, Change change, Pass pass) {
    std::size_t allocations = 0;
    uint32_t round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        change(round++);
        QCoreApplication::processEvents();
        const std::size_t before = bench::Allocations.load();
        state.ResumeTiming();
        pass();
        allocations += bench::Allocations.load() - before;
    }
    state.counters["allocs/pass"] = benchmark::Counter(static_cast<double>(allocations) /
                                                       static_cast<double>(state.iterations()));
}

// One module's pass; range(0): 0 nothing changes between passes (the usual case), 1 every lamp
// changes every pass.
void MeasureLamps(benchmark::State& state, bool output) {
    TLampRack rack;
    iod_u::TThreadStav thread(0, output);
    thread.Close();  // the benchmark drives the passes itself
    if (output) {
        TLampRack::WriteName("KVTGetOutputRelay", 1);
    }
    const int32_t base = output ? iod_mem::DOBase : iod_mem::DIBase;
    const bool toggle = state.range(0) != 0;
    MeasurePass(
        state,
        [toggle, base](uint32_t round) {
            for (int i = 0; i < iod_u::TIOBlock::ChannelCount; ++i) {
                const bool on = toggle ? ((round + i) & 1) != 0 : (i & 1) != 0;
                TLampRack::WriteId(base + i, on ? 1 : 0);
            }
        },
        [&thread] { thread.UpdateLamps(); });
}

void BM_UpdateLamps_Input(benchmark::State& state) {
    MeasureLamps(state, false);
}
BENCHMARK(BM_UpdateLamps_Input)->ArgName("changing")->Arg(0)->Arg(1);

void BM_UpdateLamps_Output(benchmark::State& state) {
    MeasureLamps(state, true);
}
BENCHMARK(BM_UpdateLamps_Output)->ArgName("changing")->Arg(0)->Arg(1);

// The connection monitor's pass; changing: the link indicator blinks every pass.
void BM_UpdateLamp(benchmark::State& state) {
    TLampRack rack;
    iod_spoj::TConnectControl monitor(rack.ConnectLamp());
    monitor.Close();
    const bool toggle = state.range(0) != 0;
    MeasurePass(
        state,
        [toggle](uint32_t round) {
            TLampRack::WriteName("KVTConnectIndikator", toggle ? round & 1 : 1);
        },
        [&monitor] { monitor.UpdateLamp(); });
}
BENCHMARK(BM_UpdateLamp)->ArgName("changing")->Arg(0)->Arg(1);

}  // namespace
