// Change notification figures: what the change log adds to a write, how soon a waiting process
// wakes after a write in another process, and what an idle waiter costs.
//
//     notify_bench [SAMPLES]
//
// Prints a readable summary, then the figures as one JSON line (the last line) for bench/run.
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "KVTSh.h"

namespace {

int64_t NowNs(clockid_t clock = CLOCK_MONOTONIC) {
    timespec t{};
    ::clock_gettime(clock, &t);
    return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double Percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    if (v.empty()) {
        return 0;
    }
    const auto at = static_cast<size_t>(p / 100.0 * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(at, v.size() - 1)];
}

// ns per KVTShWriteVar over many calls; values alternate between a and b.
double WriteNs(int32_t id, int32_t a, int32_t b) {
    constexpr int Calls = 2000000;
    const int64_t start = NowNs();
    for (int i = 0; i < Calls; i += 2) {
        KVTShWriteVar(id, &a);
        KVTShWriteVar(id, &b);
    }
    return static_cast<double>(NowNs() - start) / Calls;
}

// ns per changing KVTShWriteVar in bursts of 100, with a pause of 1 ms after each burst.
double BurstWriteNs(int32_t id) {
    constexpr int Bursts = 1000, BurstSize = 100;
    int64_t spent = 0;
    int32_t value = 0;
    for (int b = 0; b < Bursts; ++b) {
        const int64_t start = NowNs();
        for (int i = 0; i < BurstSize; ++i) {
            value ^= 1;
            KVTShWriteVar(id, &value);
        }
        spent += NowNs() - start;
        ::usleep(1000);
    }
    return static_cast<double>(spent) / (Bursts * BurstSize);
}

// Rewrites the closed registry file at path as the first format version: no change log.
bool MakeFirstVersion(const std::string& path) {
    std::vector<char> image;
    {
        std::ifstream in(path, std::ios::binary);
        image.assign(std::istreambuf_iterator<char>(in), {});
    }
    constexpr size_t ChangeLogBytes = 64 + 4096 * 8;
    if (image.size() <= ChangeLogBytes + 64) {
        return false;
    }
    image.resize(image.size() - ChangeLogBytes);
    const uint32_t version = 1;
    const uint64_t size = image.size();
    std::memcpy(image.data() + 8, &version, sizeof version);
    std::memcpy(image.data() + 16, &size, sizeof size);
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(image.data(), image.size());
    return true;
}

bool Open(const std::string& path) {
    ::setenv("KVTSH_REGISTRY", path.c_str(), 1);
    return KVTShOpen(nullptr) == 0;
}

struct TWriteFigures {
    double withoutLog = 0;   // a changing write on a registry without change log
    double change = 0;       // a changing write
    double same = 0;         // a write of the value already there
    double changeWoken = 0;  // the same in bursts, while another process waits for changes
};

// Alternates the kinds of write round by round so that the machine's load falls on all alike.
TWriteFigures WriteCosts(const std::string& withLog, const std::string& withoutLog) {
    constexpr int Rounds = 7;
    std::vector<double> without, change, same;
    for (int round = 0; round < Rounds; ++round) {
        if (!Open(withoutLog)) {
            return {};
        }
        const int32_t idOld = KVTShGetIdentVarName("DO_021");
        without.push_back(WriteNs(idOld, 0, 1));
        KVTShClose();
        if (!Open(withLog)) {
            return {};
        }
        const int32_t id = KVTShGetIdentVarName("DO_021");
        change.push_back(WriteNs(id, 0, 1));
        same.push_back(WriteNs(id, 1, 1));
        KVTShClose();
    }
    TWriteFigures f;
    f.withoutLog = Median(without);
    f.change = Median(change);
    f.same = Median(same);

    // With another process waiting: bursts of changes (a driver's cycle) with pauses in which
    // the waiter takes the changes and goes back to sleep; the first write of a burst wakes it.
    Open(withLog);
    uint32_t seen = 0;
    KVTShWaitChange(0, 0, &seen);
    void* memory = ::mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE,
                          MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    auto* stop = new (memory) std::atomic<int>(0);
    const pid_t waiter = ::fork();
    if (waiter == 0) {
        std::vector<int32_t> ids(4096);
        uint32_t at = seen;
        while (stop->load() == 0) {
            if (KVTShWaitChange(at, 100, nullptr) == 0) {
                KVTShChangedSince(at, ids.data(), static_cast<uint32_t>(ids.size()), &at);
            }
        }
        ::_exit(0);
    }
    ::usleep(100000);
    f.changeWoken = BurstWriteNs(KVTShGetIdentVarName("DO_021"));
    stop->store(1);
    ::waitpid(waiter, nullptr, 0);
    ::munmap(memory, sizeof(std::atomic<int>));
    KVTShClose();
    return f;
}

// Shared between the writing parent and the waiting child.
struct TLatencyShared {
    std::atomic<int64_t> writtenAt{0};
    std::atomic<int> done{0};  // samples the child has taken
    std::atomic<int> ready{0};
};  // followed by one latency in µs per sample

// The parent writes a changed value and the time; the child, asleep in KVTShWaitChange, takes
// the time it woke. Each write waits until the child is back asleep (plus a little), so every
// sample is a wake-up from sleep.
std::vector<double> WakeLatencies(const std::string& path, int samples) {
    const size_t size = sizeof(TLatencyShared) + sizeof(double) * static_cast<size_t>(samples);
    void* memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    auto* shared = new (memory) TLatencyShared();
    auto* latencyUs = reinterpret_cast<double*>(shared + 1);
    std::vector<double> result;
    if (!Open(path)) {
        return result;
    }
    const int32_t id = KVTShGetIdentVarName("DI_100");
    const pid_t waiter = ::fork();
    if (waiter == 0) {
        uint32_t seen = 0;
        KVTShWaitChange(0, 0, &seen);
        shared->ready.store(1);
        for (int i = 0; i < samples; ++i) {
            if (KVTShWaitChange(seen, 5000, &seen) != 0) {
                ::_exit(1);
            }
            const int64_t woke = NowNs();
            latencyUs[i] = static_cast<double>(woke - shared->writtenAt.load()) / 1e3;
            shared->done.store(i + 1);
        }
        ::_exit(0);
    }
    while (shared->ready.load() == 0) {
        ::usleep(1000);
    }
    for (int i = 0; i < samples; ++i) {
        ::usleep(2000);  // the child is asleep again by now
        const int32_t value = i % 2 == 0 ? 1 : 0;
        shared->writtenAt.store(NowNs());
        KVTShWriteVar(id, &value);
        const int64_t deadline = NowNs() + 5000000000;
        while (shared->done.load() <= i && NowNs() < deadline) {
            ::usleep(100);
        }
    }
    int status = 0;
    ::waitpid(waiter, &status, 0);
    KVTShClose();
    for (int i = 0; i < shared->done.load(); ++i) {
        result.push_back(latencyUs[i]);
    }
    ::munmap(memory, size);
    return result;
}

// CPU time a process spends in KVTShWaitChange while nothing changes, as % of one core.
double IdleWaiterCpu(const std::string& path, int waitMs) {
    auto* cpuNs = static_cast<std::atomic<int64_t>*>(::mmap(nullptr, sizeof(std::atomic<int64_t>),
                                                            PROT_READ | PROT_WRITE,
                                                            MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    new (cpuNs) std::atomic<int64_t>(-1);
    const pid_t waiter = ::fork();
    if (waiter == 0) {
        if (!Open(path)) {
            ::_exit(1);
        }
        uint32_t seen = 0;
        KVTShWaitChange(0, 0, &seen);
        const int64_t before = NowNs(CLOCK_PROCESS_CPUTIME_ID);
        const int32_t result = KVTShWaitChange(seen, waitMs, &seen);
        cpuNs->store(result == KVTSH_E_TIMEOUT ? NowNs(CLOCK_PROCESS_CPUTIME_ID) - before : -1);
        ::_exit(0);
    }
    ::waitpid(waiter, nullptr, 0);
    const int64_t used = cpuNs->load();
    ::munmap(cpuNs, sizeof(std::atomic<int64_t>));
    return used < 0 ? -1 : static_cast<double>(used) / (waitMs * 1e6) * 100;
}

}  // namespace

int main(int argc, char** argv) {
    const int samples = argc > 1 ? std::max(10, std::atoi(argv[1])) : 2000;
    std::string pattern = (std::filesystem::temp_directory_path() / "kvtsh-notify-XXXXXX");
    const std::filesystem::path dir = ::mkdtemp(pattern.data());
    const std::string withLog = (dir / "registry").string();
    const std::string withoutLog = (dir / "registry-v1").string();
    bool ok = Open(withoutLog) && KVTShClose() == 0 && MakeFirstVersion(withoutLog);
    ok = ok && Open(withLog) && KVTShClose() == 0;
    if (!ok) {
        std::fprintf(stderr, "notify_bench: cannot make the registries in %s\n", dir.c_str());
        return 1;
    }

    const TWriteFigures w = WriteCosts(withLog, withoutLog);
    const std::vector<double> latency = WakeLatencies(withLog, samples);
    const double idle = IdleWaiterCpu(withLog, 5000);
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);

    const double p50 = Percentile(latency, 50), p99 = Percentile(latency, 99);
    const double max = latency.empty() ? 0 : *std::max_element(latency.begin(), latency.end());
    std::printf("write, value changes, no change log (file version 1): %.1f ns\n", w.withoutLog);
    std::printf("write, value changes:                %.1f ns (+%.1f ns, x%.2f)\n", w.change,
                w.change - w.withoutLog, w.change / w.withoutLog);
    std::printf("write, same value:                   %.1f ns (%+.1f ns, x%.2f)\n", w.same,
                w.same - w.withoutLog, w.same / w.withoutLog);
    std::printf("write, value changes, bursts of 100 while a process waits: %.1f ns\n",
                w.changeWoken);
    std::printf(
        "wake-up from a write in another process: p50 %.1f us, p99 %.1f us, max %.1f us "
        "(n=%zu)\n",
        p50, p99, max, latency.size());
    std::printf("idle waiter: %.4f %% of one core over 5 s\n", idle);
    std::printf(
        "{\"write_without_log_ns\": %.2f, \"write_change_ns\": %.2f, \"write_same_ns\": %.2f, "
        "\"write_change_waiter_ns\": %.2f, \"wake_p50_us\": %.2f, \"wake_p99_us\": %.2f, "
        "\"wake_max_us\": %.2f, \"n\": %zu, \"idle_cpu_percent\": %.5f}\n",
        w.withoutLog, w.change, w.same, w.changeWoken, p50, p99, max, latency.size(), idle);
    return latency.size() == static_cast<size_t>(samples) && idle >= 0 ? 0 : 1;
}
