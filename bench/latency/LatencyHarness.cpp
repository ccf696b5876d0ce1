// Latency from a registry write to what the operator sees: the lamp's colour and the analog
// label's text. The real form runs with its worker threads; a writer thread changes registry
// values through the library, as the plant's I/O server would, and the GUI thread notes the
// moment each change shows (polled every millisecond, so figures carry up to 1 ms of polling).
//
//   bench_latency INPUTS OUTPUTS ANALOGS [LAMP_CHANGES ANALOG_CHANGES]
//
// The last line printed is one JSON object with the percentiles in milliseconds.
#include <QApplication>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "KVTSh.h"
#include "iod_u/TAnalog.h"
#include "iod_u/TIOBlock.h"
#include "platform/widgets/Colors.h"
#include "platform/widgets/TLabel.h"
#include "platform/widgets/TPanel.h"
#include "tests/live/LiveRig.h"

namespace {

using Clock = std::chrono::steady_clock;

int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

// One observed signal: the writer sets PendingSince when it writes, the GUI thread clears it
// when the change shows and tells the writer when the next write may come.
struct TProbe {
    std::atomic<int64_t> PendingSince{0};
    std::atomic<int64_t> NextWrite{0};
    int Level = 0;
    QString TextBefore;
    bool Captured = false;
};

void WriteByte(const std::string& name, uint8_t value) {
    const uint8_t buffer[4] = {value, 0, 0, 0};
    KVTShWriteVarName(name.c_str(), buffer);
}

void WriteAnalog(const std::string& name, int16_t value) {
    uint8_t buffer[4] = {static_cast<uint8_t>(value & 0xFF),
                         static_cast<uint8_t>((value >> 8) & 0xFF), 0, 0};
    KVTShWriteVarName(name.c_str(), buffer);
}

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(index, v.size() - 1)];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: bench_latency INPUTS OUTPUTS ANALOGS [LAMPS ANALOGS]\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TLiveRig::OpenRegistry();
    TLiveRig::TConfig config;
    config.Inputs = std::atoi(argv[1]);
    config.Outputs = std::atoi(argv[2]);
    config.Analogs = std::atoi(argv[3]);
    const std::size_t lampTarget = argc > 4 ? std::strtoul(argv[4], nullptr, 10) : 1000;
    const std::size_t analogTarget = argc > 5 ? std::strtoul(argv[5], nullptr, 10) : 1000;
    TLiveRig rig(config);
    TLiveRig::Write("KVTConnectStatus", 1);

    const int analogChannels = std::min(config.Analogs, 4) * 8;
    std::vector<TProbe> analog(static_cast<std::size_t>(analogChannels));
    TProbe lamp;
    std::vector<double> lampMs, analogMs;

    // A new analog level shows once two of the 64 samples hold it (the trimmed mean drops one
    // highest and one lowest), so every channel first settles for well over 64 passes.
    constexpr int64_t settleNs = 2'300'000'000;
    const int64_t start = NowNs();
    for (auto& probe : analog) {
        probe.NextWrite = start + settleNs;
    }
    lamp.NextWrite = start + 500'000'000;

    std::atomic<bool> done{false};
    std::thread writer([&] {
        while (!done) {
            const int64_t now = NowNs();
            if (lampTarget > 0 && lamp.PendingSince == 0 && now >= lamp.NextWrite) {
                lamp.Level ^= 1;
                lamp.PendingSince = NowNs();
                WriteByte("DI_000", static_cast<uint8_t>(lamp.Level));
            }
            for (std::size_t ch = 0; ch < analog.size(); ++ch) {
                TProbe& probe = analog[ch];
                if (probe.PendingSince == 0 && now >= probe.NextWrite) {
                    probe.Level = probe.Level == 1000 ? -1000 : 1000;
                    char name[24];
                    std::snprintf(name, sizeof name, "AI_%02zu", ch);
                    probe.PendingSince = NowNs();
                    WriteAnalog(name, static_cast<int16_t>(probe.Level));
                }
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });

    std::mt19937 random(4242);
    std::uniform_int_distribution<int64_t> jitter(0, 25'000'000);
    iod_u::TForm1& form = rig.Form();
    QTimer poll;
    poll.setTimerType(Qt::PreciseTimer);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const int64_t now = NowNs();
        if (const int64_t since = lamp.PendingSince; since != 0 && form.InputBlocks[0]) {
            const QColor want = lamp.Level ? platform::clRed : platform::clGray;
            if (form.InputBlocks[0]->FLamps[0]->Color() == want) {
                if (lampMs.size() < lampTarget) {
                    lampMs.push_back(static_cast<double>(now - since) / 1e6);
                }
                lamp.NextWrite = now + jitter(random);
                lamp.PendingSince = 0;
            }
        }
        for (std::size_t ch = 0; ch < analog.size(); ++ch) {
            TProbe& probe = analog[ch];
            const QString text = form.AnalogPanels[ch / 8]->FChannelLabels[ch % 8]->Caption();
            const int64_t since = probe.PendingSince;
            if (since == 0) {
                probe.TextBefore = text;
                continue;
            }
            if (text != probe.TextBefore) {
                if (analogMs.size() < analogTarget) {
                    analogMs.push_back(static_cast<double>(now - since) / 1e6);
                }
                probe.TextBefore = text;
                probe.NextWrite = now + settleNs + jitter(random);
                probe.PendingSince = 0;
            }
        }
        const bool lampsDone = lampMs.size() >= lampTarget || !form.InputBlocks[0];
        const bool analogDone = analogMs.size() >= analogTarget || analog.empty();
        if (lampsDone && analogDone) {
            app.quit();
        }
    });
    poll.start(1);
    app.exec();
    done = true;
    writer.join();
    rig.StopWorkers();

    std::printf(
        "{\"n\": %zu, \"lamp_p50\": %.2f, \"lamp_p99\": %.2f, \"lamp_max\": %.2f, "
        "\"n_analog\": %zu, \"analog_p50\": %.2f, \"analog_p99\": %.2f, \"analog_max\": %.2f}\n",
        lampMs.size(), Percentile(lampMs, 0.5), Percentile(lampMs, 0.99),
        lampMs.empty() ? 0 : *std::max_element(lampMs.begin(), lampMs.end()), analogMs.size(),
        Percentile(analogMs, 0.5), Percentile(analogMs, 0.99),
        analogMs.empty() ? 0 : *std::max_element(analogMs.begin(), analogMs.end()));
    return 0;
}
