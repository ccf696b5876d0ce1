// The entry of the benchmark programs that build widgets: an offscreen application around the
// benchmarks, and every worker thread stopped before it goes.
#include <benchmark/benchmark.h>

#include <QApplication>

#include "platform/TThread.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    platform::TThread::ShutdownAll();
    return 0;
}
