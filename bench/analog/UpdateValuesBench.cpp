#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <cstdint>
#include <memory>
#include <vector>

#include "AllocationCounter.h"
#include "BenchRegistry.h"
#include "Global/Paths.h"
#include "KVTSh.h"
#include "iod_mem/iod_mem.h"
#include "iod_u/CalibrationTables.h"
#include "iod_u/TAnalog.h"
#include "iod_u/TForm1.h"
#include "iod_u/TThreadStavAnal.h"
#include "platform/TThread.h"
#include "platform/numbers/CoefficientText.h"
#include "platform/widgets/TLabel.h"

namespace {

// A shown main form with one analog module in column 4 and its own registry; the module's
// thread is created suspended here or running, as the benchmark needs.
class TBenchRack {
  public:
    explicit TBenchRack(int modules = 1) {
        iod_mem::AnalogModuleCount = static_cast<uint8_t>(modules);
        Global::SettingsName = FRegistry.FilePath("settings.ini").toStdString();
        Global::BaseName = FRegistry.FilePath("base.ini").toStdString();
        // Calibrated channels: the texts carry all their digits, the costly case.
        for (int n = 0; n < 8; ++n) {
            iod_u::AnalogCoefficients[n] = platform::ParseCoefficient("1.1").Value;
            iod_u::AnalogOffsets[n] = 100;
        }
        FForm = new iod_u::TForm1();
        iod_u::Form1 = FForm;
        for (int m = 0; m < modules; ++m) {
            auto* panel = new iod_u::TAnalog(FForm);
            FForm->AnalogPanels[m] = panel;
            panel->Build(4 + m, m);
        }
        FPanel = FForm->AnalogPanels[0];
        FForm->show();
        QCoreApplication::processEvents();
    }
    ~TBenchRack() {
        delete FForm;
        iod_u::Form1 = nullptr;
    }

    iod_u::TAnalog* Panel() const { return FPanel; }
    iod_u::TForm1* Form() const { return FForm; }

    static void SetReading(int channel, int16_t value) {
        const int32_t buffer = value;
        KVTShWriteVar(iod_mem::AIBase + channel, &buffer);
    }

  private:
    bench::TBenchRegistry FRegistry;  // first: the form is made on it and gone before it
    iod_u::TForm1* FForm = nullptr;
    iod_u::TAnalog* FPanel = nullptr;
};

// One acquisition pass of one module on the main thread: nine registry reads, eight filters,
// eleven label texts set. Painting is left out: no events are processed between passes.
// Every reading changes every pass, so every label gets a new text.
void BM_UpdateValues(benchmark::State& state) {
    TBenchRack rack;
    iod_u::TThreadStavAnal pass(0, true);
    int16_t reading = 0;
    std::size_t allocations = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ++reading;
        for (int n = 0; n < 8; ++n) {
            TBenchRack::SetReading(n, static_cast<int16_t>(reading * (n + 1)));
        }
        const std::size_t before = bench::Allocations.load();
        state.ResumeTiming();
        pass.UpdateValues();
        pass.AdvanceRing();
        allocations += bench::Allocations.load() - before;
    }
    state.counters["allocs/pass"] = benchmark::Counter(static_cast<double>(allocations) /
                                                       static_cast<double>(state.iterations()));
}
BENCHMARK(BM_UpdateValues);

// One tick of the four analog modules as the screen sees it: each module's pass, then the one
// repaint of the window that the event loop makes for them. Argument 1: the value labels are
// drawn by their panel (as the panel runs); 0: each label paints itself, as before.
void BM_AnalogTickPainted(benchmark::State& state) {
    constexpr int Modules = 4;
    TBenchRack rack(Modules);
    for (int m = 0; m < Modules; ++m) {
        for (platform::TLabel* label : rack.Form()->AnalogPanels[m]->FChannelLabels) {
            label->SetDrawnOnParent(state.range(0) != 0);
        }
    }
    std::vector<std::unique_ptr<iod_u::TThreadStavAnal>> passes;
    for (int m = 0; m < Modules; ++m) {
        passes.push_back(std::make_unique<iod_u::TThreadStavAnal>(m, true));
    }
    QCoreApplication::processEvents();
    int16_t reading = 0;
    for (auto _ : state) {
        state.PauseTiming();
        reading = static_cast<int16_t>(reading + 7);
        for (int n = 0; n < 8 * Modules; ++n) {
            TBenchRack::SetReading(n, static_cast<int16_t>(reading * (n % 8 + 1)));
        }
        state.ResumeTiming();
        for (auto& pass : passes) {
            pass->UpdateValues();
            pass->AdvanceRing();
        }
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_AnalogTickPainted)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// From a registry write to the channel label's new text, with the module's thread running and
// the event loop serving its passes (one pass every 30 ms plus the synchronised call).
void BM_RegistryToLabel(benchmark::State& state) {
    TBenchRack rack;
    platform::TLabel* label = rack.Panel()->FChannelLabels[0];
    int16_t reading = 0;
    for (auto _ : state) {
        reading = static_cast<int16_t>(reading + 620);
        const QString before = label->Caption();
        QElapsedTimer timer;
        timer.start();
        TBenchRack::SetReading(0, reading);
        while (label->Caption() == before) {
            platform::TThread::CheckSynchronize(5);
        }
        state.SetIterationTime(static_cast<double>(timer.nsecsElapsed()) * 1e-9);
    }
}
BENCHMARK(BM_RegistryToLabel)->UseManualTime()->Iterations(100)->Unit(benchmark::kMillisecond);

// Saving the calibration of four modules: a backup, then one atomic rewrite of the settings file
// with its 64 entries, flushed to disk, and 33 log lines.
void BM_SaveCalibration(benchmark::State& state) {
    TBenchRack rack(4);
    for (auto _ : state) {
        rack.Form()->CloseAnalButtonClick(rack.Panel()->FCloseButton);
    }
}
BENCHMARK(BM_SaveCalibration)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace
