// Prints the store's figures as Markdown table rows. Usage: history_bench [DAYS] [CHANNELS]
// [postgres] (default 30 days of 100 channels, one change a second each; "postgres": only the
// PostgreSQL figures, on a cluster of its own with fsync on).
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "tests/store/TPgCluster.h"
#include "tests/support/TTempDir.h"
#include "tools/store/TPostgresStore.h"
#include "tools/store/TStore.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int64_t T0 = 1767225600000;  // 2026-01-01T00:00:00Z
constexpr int64_t DayMs = 86400000;

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

uint64_t FileBytes(const std::string& path) {
    uint64_t total = 0;
    for (const char* suffix : {"", "-wal"}) {
        struct stat info {};
        if (stat((path + suffix).c_str(), &info) == 0) {
            total += uint64_t(info.st_size);
        }
    }
    return total;
}

// One change a second per channel: a temperature-like walk with one decimal, times with a few
// milliseconds of jitter, as a historian with a deadband records them.
class TPlant {
  public:
    explicit TPlant(int channels) : FValues(size_t(channels), 20.0) {
        for (int i = 0; i < channels; ++i) {
            FNames.push_back("AI_" + std::to_string(i));
        }
    }
    template <typename F>
    void Second(int64_t second, F sample) {
        for (size_t i = 0; i < FValues.size(); ++i) {
            FValues[i] += double(int(FRandom() % 5) - 2) / 10;
            FValues[i] = std::round(FValues[i] * 10) / 10;
            sample(FNames[i], T0 + second * 1000 + int64_t(FRandom() % 7), FValues[i]);
        }
    }

  private:
    std::vector<std::string> FNames;
    std::vector<double> FValues;
    std::mt19937 FRandom{1};
};

store::TStoreOptions Options(const std::string& location, const std::string& plant) {
    store::TStoreOptions options;
    options.FLocation = location;
    options.FPlant = plant;
    return options;
}

store::THistoryQuery Query(const std::string& variable, int64_t from, int64_t to, uint32_t n) {
    store::THistoryQuery query;
    query.FVariables = {variable};
    query.FFromMs = from;
    query.FToMs = to;
    query.FPoints = n;
    return query;
}

void Row(const std::string& what, const std::string& figure, const std::string& notes) {
    std::printf("| %s | %s | %s |\n", what.c_str(), figure.c_str(), notes.c_str());
    std::fflush(stdout);
}

std::string Fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

void Sqlite(int days, int channels) {
    TTempDir dir;
    std::string path = dir / "history.db";
    auto s = store::OpenStore(Options(path, "bench"));
    TPlant plant(channels);
    uint64_t changes = 0;
    double cpu = CpuSeconds();
    auto start = Clock::now();
    for (int64_t second = 0; second < days * 86400LL; ++second) {
        plant.Second(second, [&](const std::string& name, int64_t t, double v) {
            s->Append({name, t, v});
        });
        changes += uint64_t(channels);
        // A flush a second of plant time, as kvthist's default; at this rate that is a
        // transaction every channels changes.
        if (second % 100 == 99) {
            s->Flush(T0 + second * 1000);
        }
    }
    s->Flush(T0 + days * DayMs);
    double wall = Seconds(start);
    cpu = CpuSeconds() - cpu;
    Row("SQLite: recording rate", Fixed(double(changes) / wall / 1000, 0) + " k changes/s",
        std::to_string(changes) + " changes (" + std::to_string(days) + " d x " +
            std::to_string(channels) + " channels at 1/s), flush per 100 s of plant time; CPU " +
            Fixed(cpu / wall * 100, 0) + " % of a core");
    uint64_t bytes = FileBytes(path);
    Row("SQLite: bytes per stored change", Fixed(double(bytes) / double(changes), 2),
        "whole file with aggregates and indexes: " + Fixed(double(bytes) / 1e6, 0) + " MB");
    s.reset();

    store::TStoreOptions readOnly = Options(path, "bench");
    readOnly.FReadOnly = true;
    std::vector<double> times;
    uint64_t points = 0;
    for (int run = 0; run < 7; ++run) {
        auto reader = store::OpenStore(readOnly);
        auto begin = Clock::now();
        auto answer = reader->Query(Query("AI_17", T0, T0 + days * DayMs, 1000));
        times.push_back(Seconds(begin) * 1000);
        points = answer.FSeries[0].FBuckets.size();
    }
    std::sort(times.begin(), times.end());
    Row("SQLite: " + std::to_string(days) + "-day query of one channel, 1,000 points",
        Fixed(times[3], 1) + " ms",
        "median of 7 (" + Fixed(times.front(), 1) + ".." + Fixed(times.back(), 1) + " ms), " +
            std::to_string(points) + " buckets, opened each time");
    times.clear();
    for (int run = 0; run < 7; ++run) {
        auto reader = store::OpenStore(readOnly);
        auto begin = Clock::now();
        reader->Query(Query("AI_17", T0 + (days - 1) * DayMs, T0 + days * DayMs, 1000));
        times.push_back(Seconds(begin) * 1000);
    }
    std::sort(times.begin(), times.end());
    Row("SQLite: 24 h query of one channel, 1,000 points (raw samples)", Fixed(times[3], 1) + " ms",
        "median of 7 (" + Fixed(times.front(), 1) + ".." + Fixed(times.back(), 1) + " ms)");
}

void Postgres(int channels) {
    TPgCluster cluster(true);
    TTempDir dir;
    store::TStoreOptions options = Options(cluster.Url(), "bench");
    options.FQueuePath = dir / "queue";
    store::TPostgresStore s(options);
    TPlant plant(channels);
    // Recording: an hour of plant time, a flush (one queued batch, one transaction) a second.
    const int seconds = 3600;
    double cpu = CpuSeconds();
    auto start = Clock::now();
    for (int second = 0; second < seconds; ++second) {
        plant.Second(second, [&](const std::string& name, int64_t t, double v) {
            s.Append({name, t, v});
        });
        s.Flush(T0 + second * 1000);
    }
    // Counted until the server has taken it all, not only the queue.
    s.Drain(std::chrono::minutes(5));
    double wall = Seconds(start);
    cpu = CpuSeconds() - cpu;
    uint64_t changes = uint64_t(seconds) * uint64_t(channels);
    Row("PostgreSQL: recording rate", Fixed(double(changes) / wall / 1000, 1) + " k changes/s",
        std::to_string(changes) + " changes, a batch of " + std::to_string(channels) +
            " a transaction; CPU of the writer " + Fixed(cpu / wall * 100, 0) +
            " % of a core (the server's not counted)");

    // A 10-minute outage: the queue fills for 600 s of plant time, then drains.
    cluster.Stop();
    for (int second = seconds; second < seconds + 600; ++second) {
        plant.Second(second, [&](const std::string& name, int64_t t, double v) {
            s.Append({name, t, v});
        });
        s.Flush(T0 + int64_t(second) * 1000);
    }
    uint64_t queued = s.QueuedBytes();
    cluster.Start();
    auto drain = Clock::now();
    bool done = s.Drain(std::chrono::minutes(5));
    Row("PostgreSQL: drain of a 10-minute outage's queue", Fixed(Seconds(drain), 2) + " s",
        std::to_string(600 * channels) + " changes in 600 batches, " +
            Fixed(double(queued) / 1e6, 1) + " MB queued; from the server's start, with the " +
            "writer's reconnect pause" + (done ? "" : "; NOT DONE after 5 minutes"));
}

}  // namespace

int main(int argc, char** argv) {
    int days = argc > 1 ? std::atoi(argv[1]) : 30;
    int channels = argc > 2 ? std::atoi(argv[2]) : 100;
    std::printf("| figure | value | notes |\n|---|---|---|\n");
    if (argc <= 3 || std::string(argv[3]) != "postgres") {
        Sqlite(days, channels);
    }
    Postgres(channels);
    return 0;
}
