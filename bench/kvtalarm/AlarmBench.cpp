// Figures of kvtalarm on loopback, with a private mosquitto and a SQLite store.
//
//   alarm_bench BIN_DIR SOURCE_DIR SECONDS
//
// Prints one JSON line:
//   latency_p50_ms, _p99_ms, n   a binary rule without delays; this program is the plant's
//                                driver and flips the variable 20 times a second: from the write
//                                until the alarm's new state arrives from the broker
//   rules1000_moving_cpu_percent kvtalarm with 1,000 rules on the example plant's variables,
//                                kvtsim driving the plant, the conditions coming and going with
//                                the simulated inputs; CPU of kvtalarm over SECONDS
//   rules1000_moving_journal_per_s  the journal entries those rules wrote per second meanwhile
//   rules1000_quiet_...          the same with conditions that never come: judging alone
//   flood_alarms, flood_journaled, flood_published, flood_journal_ms, flood_broker_ms
//                                500 rules on 500 variables, all raised within one second: how
//                                many were journaled and shown, and when the last arrived
#include <mosquitto.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchClock.h"
#include "KVTSh.h"
#include "tests/kvtmqtt/MqttRig.h"

namespace {

using namespace std::chrono_literals;
const std::string Prefix = "bench/plant";

std::string Run(const std::string& command) {
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    char buffer[256];
    while (pipe != nullptr && fgets(buffer, sizeof buffer, pipe) != nullptr) {
        out += buffer;
    }
    if (pipe != nullptr) {
        pclose(pipe);
    }
    return out;
}

void Write(const char* name, int32_t value) {
    const std::array<unsigned char, 4> buffer{static_cast<unsigned char>(value & 0xFF),
                                              static_cast<unsigned char>((value >> 8) & 0xFF), 0,
                                              0};
    KVTShWriteVarName(name, buffer.data());
}

// Every alarm state the broker sends, with the time it arrived.
class TWatcher {
  public:
    explicit TWatcher(int port) {
        mosquitto_lib_init();
        FMosq = mosquitto_new(nullptr, true, this);
        mosquitto_message_callback_set(FMosq,
                                       [](mosquitto*, void* self, const mosquitto_message* m) {
                                           static_cast<TWatcher*>(self)->Take(m);
                                       });
        mosquitto_connect(FMosq, "127.0.0.1", port, 10);
        mosquitto_subscribe(FMosq, nullptr, (Prefix + "/$alarm/+").c_str(), 1);
        mosquitto_loop_start(FMosq);
    }
    ~TWatcher() {
        mosquitto_disconnect(FMosq);
        mosquitto_loop_stop(FMosq, true);
        mosquitto_destroy(FMosq);
    }
    // Waits until `id` shows `state`; the arrival time, or -1 after the limit.
    int64_t WaitState(const std::string& id, const std::string& state,
                      std::chrono::milliseconds limit) {
        std::unique_lock lock(FMutex);
        int64_t at = -1;
        FWake.wait_for(lock, limit, [&] {
            const auto it = FStates.find(id);
            if (it != FStates.end() && it->second.first == state) {
                at = it->second.second;
                return true;
            }
            return false;
        });
        return at;
    }
    // How many alarms named PREFIX... show `state`, and the latest arrival among them.
    std::pair<int, int64_t> Count(const std::string& prefix, const std::string& state) {
        const std::lock_guard lock(FMutex);
        int count = 0;
        int64_t last = 0;
        for (const auto& [id, seen] : FStates) {
            if (id.starts_with(prefix) && seen.first == state) {
                ++count;
                last = std::max(last, seen.second);
            }
        }
        return {count, last};
    }

  private:
    void Take(const mosquitto_message* message) {
        const int64_t at = NowNs();
        const std::string topic(message->topic);
        const std::string payload(static_cast<const char*>(message->payload),
                                  static_cast<size_t>(message->payloadlen));
        const size_t key = payload.find("\"state\":\"");
        if (key == std::string::npos) {
            return;
        }
        const size_t begin = key + 9;
        const std::string state = payload.substr(begin, payload.find('"', begin) - begin);
        const std::lock_guard lock(FMutex);
        FStates[topic.substr(topic.rfind('/') + 1)] = {state, at};
        FWake.notify_all();
    }

    mosquitto* FMosq = nullptr;
    std::mutex FMutex;
    std::condition_variable FWake;
    std::map<std::string, std::pair<std::string, int64_t>> FStates;
};

// The plant's driver: the lease, the link up, the indicator blinking 5 times a second.
class TDriver {
  public:
    TDriver() {
        if (KVTShOpen("alarm_bench") != 0 || KVTShAcquireDriver() != 0) {
            std::fprintf(stderr, "alarm_bench: cannot drive the registry\n");
            std::exit(1);
        }
        Write("KVTConnectStatus", 1);
        FBlink = std::thread([this] {
            for (int phase = 0; !FStop; phase ^= 1) {
                Write("KVTConnectIndikator", phase);
                std::this_thread::sleep_for(100ms);
            }
        });
    }
    ~TDriver() {
        FStop = true;
        FBlink.join();
        Write("KVTConnectStatus", 0);
        KVTShClose();
    }

  private:
    std::atomic<bool> FStop{false};
    std::thread FBlink;
};

double Percentile(std::vector<double> values, double p) {
    if (values.empty()) {
        return -1;
    }
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

struct TSetup {
    std::filesystem::path Dir;
    std::string Bin;
    int Port;
    std::string Registry(const std::string& name) const { return (Dir / name).string(); }
    TChild Alarm(const std::string& registry, const std::string& rules,
                 const std::string& db) const {
        return TChild({Bin + "/kvtalarm", "--registry", registry, "--rules", rules, "--database",
                       db, "--plant", "bench", "--prefix", Prefix, "--port", std::to_string(Port)},
                      TChild::Log((Dir / "kvtalarm.log").string()));
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: alarm_bench BIN_DIR SOURCE_DIR SECONDS\n");
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    const std::string bin = argv[1];
    const std::string source = argv[2];
    const int seconds = std::max(2, std::atoi(argv[3]));
    char pattern[] = "/tmp/alarm_bench.XXXXXX";
    const std::filesystem::path dir = mkdtemp(pattern);
    rig::TBroker broker(dir, "allow_anonymous true\nmax_queued_messages 100000\n");
    TSetup setup{dir, bin, broker.Port()};
    TWatcher watcher(setup.Port);
    std::ostringstream json;

    {  // Latency: one rule, this program the driver.
        const std::string registry = setup.Registry("latency.reg");
        setenv("KVTSH_REGISTRY", registry.c_str(), 1);
        TDriver driver;
        std::ofstream(setup.Dir / "one.ini") << "[Lat]\nVariable=DO_000\n";
        TChild alarm = setup.Alarm(registry, (setup.Dir / "one.ini").string(),
                                   (setup.Dir / "latency.db").string());
        watcher.WaitState("Lat", "normal", 10s);
        std::vector<double> latencies;
        const int count = seconds * 20;
        for (int i = 0; i < count; ++i) {
            const bool raise = i % 2 == 0;
            const int64_t start = NowNs();
            Write("DO_000", raise ? 1 : 0);
            const int64_t at =
                watcher.WaitState("Lat", raise ? "unacknowledged" : "returned-unacknowledged", 2s);
            if (at > 0) {
                latencies.push_back(double(at - start) / 1e6);
            }
            std::this_thread::sleep_until(
                std::chrono::steady_clock::time_point(std::chrono::nanoseconds(start) + 50ms));
        }
        alarm.Stop(SIGTERM, 5s);
        char text[200];
        std::snprintf(text, sizeof text,
                      "\"latency_p50_ms\":%.2f,\"latency_p99_ms\":%.2f,\"latency_max_ms\":%.2f,"
                      "\"latency_n\":%zu,\"latency_sent\":%d",
                      Percentile(latencies, 0.5), Percentile(latencies, 0.99),
                      Percentile(latencies, 1.0), latencies.size(), count);
        json << text;
    }
    // 1,000 rules on the example plant's variables, kvtsim driving it: `moving` rules whose
    // conditions come and go with the simulated plant, or `quiet` ones that only judge.
    const auto thousand = [&](const std::string& name, bool moving) {
        const std::string registry = setup.Registry(name + ".reg");
        setenv("KVTSH_REGISTRY", registry.c_str(), 1);
        TChild sim({bin + "/kvtsim", "--registry", registry, "--base",
                    source + "/examples/plant/config/Base.ini"},
                   TChild::Log((setup.Dir / "kvtsim.log").string()));
        std::this_thread::sleep_for(1s);
        std::ofstream rules(setup.Dir / (name + ".ini"));
        for (int i = 0; i < 1000; ++i) {
            char variable[16];
            if (i % 3 == 2) {  // analog: a high limit in the channel's travel, or beyond it
                std::snprintf(variable, sizeof variable, "AI_%02d", i % 16);
                rules << "[R" << i << "]\nVariable=" << variable
                      << "\nHigh=" << (moving ? 6000 + (i * 37) % 12000 : 32767)
                      << "\nDeadband=200\nOnDelayMs=" << (i % 5) * 200 << "\n";
            } else {  // binary: the simulated inputs, or outputs nobody switches
                std::snprintf(variable, sizeof variable, moving ? "DI_%03d" : "DO_%03d",
                              moving ? i % 32 : i % 16);
                rules << "[R" << i << "]\nVariable=" << variable
                      << "\nAlarmValue=" << (moving ? (i / 3) % 2 : 1)
                      << "\nOnDelayMs=" << (i % 4) * 500 << "\n";
            }
        }
        rules.close();
        const std::string db = (setup.Dir / (name + ".db")).string();
        TChild alarm = setup.Alarm(registry, (setup.Dir / (name + ".ini")).string(), db);
        std::this_thread::sleep_for(3s);
        const auto entries = [&] {
            return std::atol(Run("sqlite3 " + db + " 'SELECT count(*) FROM journal'").c_str());
        };
        const long entriesBefore = entries();
        const double before = CpuSeconds(alarm.Pid());
        const int64_t start = NowNs();
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        const double window = double(NowNs() - start) / 1e9;
        const double cpu = 100.0 * (CpuSeconds(alarm.Pid()) - before) / window;
        const long written = entries() - entriesBefore;
        alarm.Stop(SIGTERM, 5s);
        sim.Stop(SIGTERM, 5s);
        char text[200];
        std::snprintf(text, sizeof text,
                      ",\"rules1000_%s_cpu_percent\":%.2f,\"rules1000_%s_journal_per_s\":%.1f",
                      name.c_str(), cpu, name.c_str(), double(written) / window);
        json << text;
    };
    thousand("moving", true);
    thousand("quiet", false);
    {  // A flood: 500 alarms raised within one second.
        const std::string registry = setup.Registry("flood.reg");
        setenv("KVTSH_REGISTRY", registry.c_str(), 1);
        TDriver driver;
        std::ofstream rules(setup.Dir / "flood.ini");
        std::vector<std::string> names;
        for (int i = 0; i < 500; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, i < 256 ? "DI_%03d" : "DO_%03d", i % 256);
            names.push_back(name);
            rules << "[F" << i << "]\nVariable=" << name << "\n";
        }
        rules.close();
        const std::string db = (setup.Dir / "flood.db").string();
        TChild alarm = setup.Alarm(registry, (setup.Dir / "flood.ini").string(), db);
        watcher.WaitState("F499", "normal", 10s);
        const int64_t start = NowNs();
        for (size_t i = 0; i < names.size(); ++i) {
            Write(names[i].c_str(), 1);
            std::this_thread::sleep_until(std::chrono::steady_clock::time_point(
                std::chrono::nanoseconds(start) + std::chrono::microseconds(1900 * (i + 1))));
        }
        const auto raised = [&] {
            return std::atol(Run("sqlite3 " + db +
                                 " \"SELECT count(*) FROM journal WHERE kind='state' AND text LIKE "
                                 "'unacknowledged from normal%'\"")
                                 .c_str());
        };
        long journaled = 0;
        int64_t journaledAt = -1;
        for (int i = 0; i < 300 && journaled < 500; ++i) {
            journaled = raised();
            journaledAt = NowNs();
            if (journaled < 500) {
                std::this_thread::sleep_for(20ms);
            }
        }
        std::pair<int, int64_t> shown;
        for (int i = 0; i < 300; ++i) {
            shown = watcher.Count("F", "unacknowledged");
            if (shown.first >= 500) {
                break;
            }
            std::this_thread::sleep_for(20ms);
        }
        alarm.Stop(SIGTERM, 5s);
        char text[240];
        std::snprintf(text, sizeof text,
                      ",\"flood_alarms\":500,\"flood_journaled\":%ld,\"flood_published\":%d,"
                      "\"flood_journal_ms\":%.0f,\"flood_broker_ms\":%.0f",
                      journaled, shown.first, double(journaledAt - start) / 1e6,
                      double(shown.second - start) / 1e6);
        json << text;
    }
    broker.Kill();
    std::filesystem::remove_all(setup.Dir);
    std::printf("{%s}\n", json.str().c_str());
    return 0;
}
