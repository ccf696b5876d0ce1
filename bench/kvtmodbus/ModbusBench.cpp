// Figures of kvtmodbus against a station on loopback: the example plant's map scaled to 17
// modules (8 binary input, 5 binary output, 4 analog modules).
//
//   modbus_bench KVTMODBUS [SECONDS]
//
// The station is a libmodbus server in this process, so that the figures are kvtmodbus's own and
// not a slow station's. Prints one JSON line:
//   cycles_per_s, requests_per_cycle   PollMs 0, counted at the station
//   latency_p50_ms, latency_p99_ms, n  PollMs 20: an input changed in the station until the
//                                      registry holds it (the same monotonic clock on both sides)
//   cpu_percent                        kvtmodbus at PollMs 20, % of one core
//   server_rps_1, server_rps_8         kvtmodbus --serve: requests per second from 1 and 8 clients
#include <fcntl.h>
#include <modbus/modbus.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "KVTSh.h"

extern char** environ;

namespace {

using TClock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int InputModules = 8, OutputModules = 5, AnalogModules = 4;
// Gives 8 * 16 = 128 inputs, 5 * 16 = 80 outputs and 4 * 8 = 32 analogs. Map() repeats these
// ranges as fixed text, so a change here has to be made there too.
constexpr int Inputs = InputModules * 16, Outputs = OutputModules * 16, Analogs = AnalogModules * 8;
// The relay takes the first address past the modules: coil 80 and discrete input 128. That is why
// the mapping is allocated with one extra bit of each kind.
constexpr int RelayCoil = Outputs, RelayContact = Inputs;

// A one-client-at-a-time libmodbus station that counts what it is asked.
class TStation {
  public:
    // Binds to port 0, so the kernel picks a free port, and reads it back with getsockname. The
    // socket already listens before the thread starts, so a client can connect as soon as the
    // constructor returns.
    TStation() {
        FMapping = modbus_mapping_new(Outputs + 1, Inputs + 1, 0, Analogs);
        // This context neither listens nor connects itself; Serve() hands it each accepted socket.
        FContext = modbus_new_tcp("127.0.0.1", 0);
        FListen = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int on = 1;
        setsockopt(FListen, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        bind(FListen, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(FListen, 4);
        socklen_t size = sizeof address;
        getsockname(FListen, reinterpret_cast<sockaddr*>(&address), &size);
        FPort = ntohs(address.sin_port);
        FThread = std::thread([this] { Serve(); });
    }
    // The thread uses the listening socket, the context and the mapping, so it is joined before
    // they are released. Its polls time out after 50 ms, which is how it notices FStop while no
    // client sends anything.
    ~TStation() {
        FStop = true;
        FThread.join();
        close(FListen);
        modbus_free(FContext);
        modbus_mapping_free(FMapping);
    }
    int Port() const { return FPort; }
    uint64_t Requests() const { return FRequests.load(); }
    uint64_t DiscreteReads() const { return FDiscreteReads.load(); }
    // Changes one input; returns when it did, on the monotonic clock.
    TClock::time_point SetInput(int n, bool on) {
        // The time is taken while the lock is still held. Serve() replies under the same lock, so
        // no reply can carry the new value before the returned time.
        const std::lock_guard lock(FMutex);
        FMapping->tab_input_bits[n] = on ? 1 : 0;
        return TClock::now();
    }

  private:
    // Serves one connection until it closes or fails, then accepts the next; a second client waits
    // in the listen backlog meanwhile.
    void Serve() {
        while (!FStop) {
            pollfd ready{FListen, POLLIN, 0};
            if (poll(&ready, 1, 50) <= 0) {
                continue;
            }
            const int client = accept(FListen, nullptr, nullptr);
            modbus_set_socket(FContext, client);
            uint8_t request[MODBUS_TCP_MAX_ADU_LENGTH];
            while (!FStop) {
                pollfd in{client, POLLIN, 0};
                if (poll(&in, 1, 50) <= 0) {
                    continue;
                }
                const int length = modbus_receive(FContext, request);
                if (length <= 0) {
                    break;
                }
                FRequests.fetch_add(1);
                // A Modbus TCP frame starts with a 7-byte header, so byte 7 is the function code.
                // main() takes the number of discrete reads as the number of cycles, which holds
                // as long as a cycle reads the discrete inputs in one request.
                if (request[7] == MODBUS_FC_READ_DISCRETE_INPUTS) {
                    FDiscreteReads.fetch_add(1);
                }
                // Held over both the relay copy and the reply, so SetInput() cannot change an
                // input while a reply is being built.
                const std::lock_guard lock(FMutex);
                // The relay's contact follows its coil. The copy is made before the request is
                // carried out, so a write to coil 80 shows in input 128 from the next request on.
                FMapping->tab_input_bits[RelayContact] = FMapping->tab_bits[RelayCoil];
                modbus_reply(FContext, request, length, FMapping);
            }
            close(client);
        }
    }

    modbus_mapping_t* FMapping;
    modbus_t* FContext;
    int FListen;
    int FPort = 0;
    std::mutex FMutex;
    std::atomic<bool> FStop{false};
    std::atomic<uint64_t> FRequests{0}, FDiscreteReads{0};
    std::thread FThread;
};

// The arguments are taken by value because argv points into these strings, and argv needs a
// closing null pointer. Standard output is discarded so that only the bench's own JSON line
// appears; standard error goes to a truncated file, which main() reads in server mode to find the
// port.
pid_t Spawn(std::vector<std::string> args, const std::string& errorFile) {
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    pid_t pid = -1;
    // posix_spawn does not search PATH, so the first argument has to be a path to the program.
    posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Waits without a limit, so the process has to end on SIGTERM. Reaping it here also means it has
// left the registry before the next phase starts.
void End(pid_t pid) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

// Reads user and system time from /proc, so it has to be called before End() reaps the process.
// The program name in parentheses may contain spaces, so parsing starts two characters after the
// last ')', at field 3.
double CpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        // Fields 14 and 15 are user and system time in clock ticks. At 100 ticks per second, 150 +
        // 50 ticks give 2.0 seconds.
        if (i == 14 || i == 15) {
            ticks += std::stod(field);
        }
    }
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Returns only the first of the four bytes, which is enough for the binary variables read here.
int32_t Read(int32_t id) {
    std::array<unsigned char, 4> buffer{};
    KVTShReadVar(id, buffer.data());
    return buffer[0];
}

bool WaitFor(int32_t id, int32_t value, std::chrono::milliseconds limit) {
    const auto end = TClock::now() + limit;
    while (TClock::now() < end) {
        if (Read(id) == value) {
            return true;
        }
        // This pause limits the resolution of the latency figures: a change can be in the registry
        // for about 100 us before it is noticed.
        std::this_thread::sleep_for(100us);
    }
    return false;
}

std::string Map(int port, int pollMs) {
    return "[coupler]\nHost=127.0.0.1\nPort=" + std::to_string(port) +
           "\nPollMs=" + std::to_string(pollMs) +
           "\nDI_000-127 = discrete 0\nKVTGetOutputRelay = discrete 128\n"
           "DO_000-079 = coil 0\nKVTSetOutputRelay = coil 80\nAI_00-31 = input 0\n";
}

// Picks the nearest rank from a sorted copy. With 10 values, p = 0.5 gives 0.5 * 9 + 0.5 = 5, the
// sixth value, and p = 1.0 gives 9.5, cut to index 9, the largest. An empty list gives 0.
double Percentile(std::vector<double> values, double p) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5)];
}

// Requests per second that `clients` libmodbus clients get from the server in `seconds`.
double ServerRate(int port, int clients, double seconds) {
    std::atomic<uint64_t> done{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&] {
            modbus_t* ctx = modbus_new_tcp("127.0.0.1", port);
            uint8_t bits[16];
            if (modbus_connect(ctx) == 0) {
                while (!stop.load()) {
                    // A failed or short read is not counted and is simply tried again. A client
                    // that could not connect adds nothing to the rate.
                    if (modbus_read_input_bits(ctx, 0, 16, bits) == 16) {
                        done.fetch_add(1);
                    }
                }
            }
            modbus_close(ctx);
            modbus_free(ctx);
        });
    }
    const auto start = TClock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop = true;
    // The time is taken before the joins, so waiting for the last requests does not lengthen it.
    // Up to one request per client can finish after the stop and still count.
    const double elapsed = std::chrono::duration<double>(TClock::now() - start).count();
    for (auto& t : threads) {
        t.join();
    }
    return static_cast<double>(done.load()) / elapsed;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: modbus_bench KVTMODBUS [SECONDS]\n");
        return 2;
    }
    const std::string kvtmodbus = argv[1];
    const double seconds = argc > 2 ? std::atof(argv[2]) : 10;
    // mkdtemp replaces the X characters in place, so this must be a writable array.
    char pattern[] = "/tmp/modbus-bench-XXXXXX";
    const std::string dir = mkdtemp(pattern);
    const std::string registry = dir + "/registry", config = dir + "/Modbus.ini";
    setenv("KVTSH_REGISTRY", registry.c_str(), 1);
    if (KVTShOpen("modbus_bench") != 0) {
        std::fprintf(stderr, "modbus_bench: cannot open the registry\n");
        return 3;
    }
    const int32_t status = KVTShGetIdentVarName("KVTConnectStatus");
    // The same input that SetInput(77, ...) changes in the latency phase.
    const int32_t probe = KVTShGetIdentVarName("DI_077");

    // Unthrottled: cycles per second and requests per cycle, counted at the station.
    double cyclesPerSecond = 0, requestsPerCycle = 0;
    {
        // The station comes first because its port goes into the configuration. The temporary
        // ofstream is closed at the end of its statement, so the file is complete before kvtmodbus
        // starts.
        TStation station;
        std::ofstream(config) << Map(station.Port(), 0);
        const pid_t pid =
            Spawn({kvtmodbus, "--config", config, "--registry", registry}, dir + "/fast.err");
        WaitFor(status, 1, 10s);
        std::this_thread::sleep_for(500ms);
        // Counts are taken as differences from here, which leaves connecting and the first half
        // second out of the figures.
        const uint64_t r0 = station.Requests(), c0 = station.DiscreteReads();
        const auto t0 = TClock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds / 2));
        const double dt = std::chrono::duration<double>(TClock::now() - t0).count();
        const uint64_t cycles = station.DiscreteReads() - c0;
        cyclesPerSecond = static_cast<double>(cycles) / dt;
        // For example, 15,000 requests over 5,000 discrete reads give 3.00 requests per cycle.
        // Without any cycle the result is 0 instead of a division by zero.
        requestsPerCycle =
            cycles ? static_cast<double>(station.Requests() - r0) / static_cast<double>(cycles) : 0;
        End(pid);
    }

    // PollMs 20: latency from the station to the registry, and the CPU it costs.
    std::vector<double> latencies;
    double cpu = 0;
    {
        TStation station;
        std::ofstream(config) << Map(station.Port(), 20);
        const pid_t pid =
            Spawn({kvtmodbus, "--config", config, "--registry", registry}, dir + "/poll.err");
        WaitFor(status, 1, 10s);
        std::this_thread::sleep_for(500ms);
        const double c0 = CpuSeconds(pid);
        const auto t0 = TClock::now();
        // The fixed seed gives the same sequence of pauses in each run. They last 30 to just under
        // 50 ms, longer than the 20 ms poll period.
        std::mt19937 random(1);
        // Starting from the value the registry holds makes the first toggle a real change.
        bool on = Read(probe) != 0;
        while (TClock::now() - t0 < std::chrono::duration<double>(seconds)) {
            // A random phase against the poll, as a real input change has.
            std::this_thread::sleep_for(std::chrono::microseconds(30000 + random() % 20000));
            on = !on;
            const auto changed = station.SetInput(77, on);
            // A change that does not arrive within 2 s gives no sample, so n can be lower than the
            // number of changes made.
            if (WaitFor(probe, on ? 1 : 0, 2s)) {
                latencies.push_back(
                    std::chrono::duration<double, std::milli>(TClock::now() - changed).count());
            }
        }
        const double dt = std::chrono::duration<double>(TClock::now() - t0).count();
        // Has to be read before End(), while /proc still has the process. 0.25 s of CPU over 10 s
        // gives 2.5 percent.
        cpu = (CpuSeconds(pid) - c0) / dt * 100;
        End(pid);
    }

    // Server mode.
    double rps1 = 0, rps8 = 0;
    {
        const std::string log = dir + "/serve.err";
        // With port 0 the server chooses its port and logs it. The loop below rereads the log
        // every 10 ms, up to 1,000 times, so for about 10 s.
        const pid_t pid = Spawn({kvtmodbus, "--serve", "127.0.0.1:0", "--registry", registry}, log);
        int port = 0;
        for (int i = 0; i < 1000 && port == 0; ++i) {
            std::this_thread::sleep_for(10ms);
            std::ifstream in(log);
            std::string text((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
            const std::string marker = "serving the registry on 127.0.0.1:";
            if (const auto at = text.find(marker); at != std::string::npos) {
                port = std::atoi(text.c_str() + at + marker.size());
            }
        }
        // If no port was found, both rates stay 0 and the other figures are still printed.
        if (port > 0) {
            rps1 = ServerRate(port, 1, seconds / 4);
            rps8 = ServerRate(port, 8, seconds / 4);
        }
        End(pid);
    }
    KVTShClose();
    std::filesystem::remove_all(dir);

    std::printf(
        "{\"cycles_per_s\": %.1f, \"requests_per_cycle\": %.2f, \"latency_p50_ms\": %.2f, "
        "\"latency_p99_ms\": %.2f, \"latency_max_ms\": %.2f, \"n\": %zu, \"cpu_percent\": %.3f, "
        "\"server_rps_1\": %.0f, \"server_rps_8\": %.0f}\n",
        cyclesPerSecond, requestsPerCycle, Percentile(latencies, 0.5), Percentile(latencies, 0.99),
        Percentile(latencies, 1.0), latencies.size(), cpu, rps1, rps8);
    return 0;
}
