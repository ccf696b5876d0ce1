// Figures of kvtmqtt on loopback: registry A published through a private mosquitto and mirrored
// into registry B.
//
//   mqtt_bench BIN_DIR SECONDS
//
// Prints one JSON line:
//   rounds_changes_per_s        256 analog values changed on A per round, the next round only
//                               once B holds the last of them: changes per second end to end
//   latency_p50_ms, _p99_ms, n  1,000 changes a second on A (each to one of 100 variables in
//                               turn, so none is merged with the next): write on A until B holds
//                               it, on the one monotonic clock of this machine
//   plant_cpu_percent           kvtmqtt publishing the example plant driven by kvtsim
//   idle_cpu_percent            kvtmqtt publishing a registry nobody changes
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchClock.h"
#include "KVTSh.h"
#include "tests/kvtmqtt/MqttRig.h"

namespace {

using namespace std::chrono_literals;
// Must stay below RoundVariables: the observer reports a change of the last of the 256 variables
// as the end of a round, and the latency phase must not touch that one.
constexpr int LatencyVariables = 100;
constexpr int RoundVariables = 256;

// Divides by the time that really passed, as the sleep can run over its window. 0.05 s of CPU in 2
// s gives 2.5 percent.
double CpuPercent(pid_t pid, std::chrono::seconds window) {
    const double before = CpuSeconds(pid);
    const int64_t start = NowNs();
    std::this_thread::sleep_for(window);
    return 100.0 * (CpuSeconds(pid) - before) / (double(NowNs() - start) / 1e9);
}

// Takes all four bytes in the host's byte order, unlike WriteId(), which sends the low byte first
// on any host.
int32_t ReadId(int32_t id) {
    std::array<unsigned char, 4> buffer{};
    KVTShReadVar(id, buffer.data());
    int32_t value = 0;
    std::memcpy(&value, buffer.data(), sizeof value);
    return value;
}

// Only the low 16 bits are sent; the upper two bytes are zero. 1000 goes out as E8 03 00 00 and -1
// as FF FF 00 00, so the values written have to stay within 16 bits.
void WriteId(int32_t id, int32_t value) {
    const auto bits = static_cast<uint32_t>(value);
    const std::array<unsigned char, 4> buffer{static_cast<unsigned char>(bits & 0xFF),
                                              static_cast<unsigned char>(bits >> 8), 0, 0};
    KVTShWriteVar(id, buffer.data());
}

// The observer writes these records to its file as raw bytes and main() reads them back the same
// way. Both run from the same program, so the layout agrees.
struct TSeen {
    int32_t Variable;
    int32_t Value;
    int64_t At;
};

// The observer on machine B: records every change of AI_00 .. AI_255 with its time, until
// SIGTERM, then writes the records to `records`.
[[noreturn]] void Observe(const std::string& registry, int ready, const std::string& records) {
    setenv("KVTSH_REGISTRY", registry.c_str(), 1);
    // A signal handler without captures can reach only static storage, and sig_atomic_t is the
    // type it may set. The handler is installed before the ready byte is sent, so main() cannot
    // signal too early.
    static volatile sig_atomic_t stop = 0;
    signal(SIGTERM, [](int) { stop = 1; });
    if (KVTShOpen("mqtt_bench") != 0) {
        // The child leaves through _exit so that it does not run the exit handlers or flush the
        // stdio buffers it inherited from main().
        _exit(1);
    }
    // The variables are addressed as base + i, which relies on AI_00 to AI_255 having consecutive
    // identifiers.
    const int32_t base = KVTShGetIdentVarName("AI_00");
    std::vector<int32_t> last(RoundVariables);
    for (int i = 0; i < RoundVariables; ++i) {
        // The values B already holds become the baseline, so the state mirrored earlier is not
        // recorded as changes.
        last[i] = ReadId(base + i);
    }
    std::vector<TSeen> seen;
    // Room for 1,048,576 records, so the vector does not have to move its contents during a usual
    // run.
    seen.reserve(1 << 20);
    const char one = 1;
    (void)!write(ready, &one, 1);
    while (!stop) {
        // Compares each variable with the last value seen. A value that is overwritten between two
        // passes goes unnoticed; in the latency phase a variable changes only about every 100 ms.
        for (int i = 0; i < RoundVariables; ++i) {
            const int32_t value = ReadId(base + i);
            if (value != last[i]) {
                last[i] = value;
                seen.push_back({i, value, NowNs()});
                if (i == RoundVariables - 1) {
                    (void)!write(ready, &value, sizeof value);  // a round is complete
                }
            }
        }
        std::this_thread::sleep_for(50us);
    }
    // The records are written only after the loop, so the file is complete once this process has
    // exited.
    std::ofstream out(records, std::ios::binary);
    out.write(reinterpret_cast<const char*>(seen.data()),
              static_cast<std::streamsize>(seen.size() * sizeof(TSeen)));
    KVTShClose();
    _exit(0);
}

double Percentile(std::vector<double> values, double p) {
    if (values.empty()) {
        return -1;
    }
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: mqtt_bench BIN_DIR SECONDS\n");
        return 2;
    }
    const std::string bin = argv[1];
    const int seconds = std::max(2, std::atoi(argv[2]));
    char pattern[] = "/tmp/mqtt-bench-XXXXXX";
    const std::string dir = mkdtemp(pattern);
    const std::string a = dir + "/a", b = dir + "/b", plant = dir + "/plant";
    rig::TBroker broker(dir);

    // Registry A, with its link up, before its bridge starts.
    setenv("KVTSH_REGISTRY", a.c_str(), 1);
    KVTShOpen("mqtt_bench");
    const std::array<unsigned char, 4> on{1, 0, 0, 0};
    KVTShWriteVarName("KVTConnectStatus", on.data());
    const int32_t base = KVTShGetIdentVarName("AI_00");
    const std::string kvtmqtt = bin + "/kvtmqtt", portText = broker.PortText();
    TChild publisher({kvtmqtt, "--registry", a, "--port", portText, "--prefix", "bench/a",
                      "--publish", "AI_*", "--publish", "KVT*"},
                     TChild::Log(dir + "/a.log"));
    TChild mirror({kvtmqtt, "--registry", b, "--port", portText, "--mirror", "bench/a"},
                  TChild::Log(dir + "/b.log"));
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        return 1;
    }
    // Both bridges connected and B filled with A's state; the publisher first listens 2.5 s for
    // another holder of its prefix.
    std::this_thread::sleep_for(4s);
    const pid_t observer = fork();
    if (observer == 0) {
        close(pipeFds[0]);
        KVTShClose();
        Observe(b, pipeFds[1], dir + "/seen");
    }
    close(pipeFds[1]);
    char ready = 0;
    (void)!read(pipeFds[0], &ready, 1);

    // Rounds: 256 changes, then wait for B.
    int rounds = 0;
    const int64_t roundsStart = NowNs();
    while (NowNs() - roundsStart < int64_t{seconds} * 500000000) {
        const int32_t value = 1000 + rounds % 20000;
        for (int i = 0; i < RoundVariables; ++i) {
            WriteId(base + i, value);
        }
        int32_t arrived = 0;
        do {
            if (read(pipeFds[0], &arrived, sizeof arrived) != sizeof arrived) {
                break;
            }
        } while (arrived != value);
        ++rounds;
    }
    const double roundsSeconds = double(NowNs() - roundsStart) / 1e9;

    // Latency at 1,000 changes a second.
    std::map<std::pair<int32_t, int32_t>, int64_t> written;
    const int64_t latencyStart = NowNs();
    int sent = 0;
    for (int64_t next = latencyStart; next - latencyStart < int64_t{seconds} * 500000000;
         next += 1000000) {
        while (NowNs() < next) {
            std::this_thread::sleep_for(100us);
        }
        const int variable = sent % LatencyVariables;
        const int32_t value = -1 - sent / LatencyVariables;  // negative: apart from the rounds
        written[{variable, value}] = NowNs();
        WriteId(base + variable, value);
        ++sent;
    }
    std::this_thread::sleep_for(500ms);
    kill(observer, SIGTERM);
    waitpid(observer, nullptr, 0);
    std::vector<double> latencies;
    {
        std::ifstream in(dir + "/seen", std::ios::binary);
        TSeen seen{};
        while (in.read(reinterpret_cast<char*>(&seen), sizeof seen)) {
            const auto found = written.find({seen.Variable, seen.Value});
            if (found != written.end()) {
                latencies.push_back(double(seen.At - found->second) / 1e6);
            }
        }
    }

    // CPU: idle on A (nothing changes), then publishing the example plant driven by kvtsim.
    const double idle = CpuPercent(publisher.Pid(), std::chrono::seconds(seconds / 2));
    KVTShClose();
    const std::string base_ini =
        std::string(std::getenv("OMNI_SOURCE_DIR") ? std::getenv("OMNI_SOURCE_DIR") : ".") +
        "/examples/plant/config/Base.ini";
    TChild simulator({bin + "/kvtsim", "--registry", plant, "--base", base_ini},
                     TChild::Log(dir + "/kvtsim.log"));
    std::this_thread::sleep_for(500ms);
    TChild plantBridge(
        {kvtmqtt, "--registry", plant, "--port", portText, "--prefix", "bench/plant"},
        TChild::Log(dir + "/plant.log"));
    std::this_thread::sleep_for(4s);  // past the 2.5 s it listens before it publishes
    const double plantCpu = CpuPercent(plantBridge.Pid(), std::chrono::seconds(seconds));

    for (TChild* child : {&plantBridge, &simulator, &mirror, &publisher}) {
        child->Stop(SIGTERM, 5s);
    }
    broker.Kill();
    std::printf(
        "{\"rounds_changes_per_s\": %.0f, \"rounds\": %d, \"latency_p50_ms\": %.2f, "
        "\"latency_p99_ms\": %.2f, \"latency_max_ms\": %.2f, \"n\": %zu, \"sent\": %d, "
        "\"idle_cpu_percent\": %.2f, \"plant_cpu_percent\": %.2f}\n",
        double(rounds) * RoundVariables / roundsSeconds, rounds, Percentile(latencies, 0.5),
        Percentile(latencies, 0.99), Percentile(latencies, 1.0), latencies.size(), sent, idle,
        plantCpu);
    std::filesystem::remove_all(dir);
    return 0;
}
