// Figures of kvtmodbus --serve under many connections: IDLE clients that connect and send
// nothing (as SCADA PCs that lost power, or a scan that left its sockets open) while POLLERS
// clients each read 16 discrete inputs and 4 holding registers every 20 ms.
//
//   modbus_server_bench KVTMODBUS [SECONDS [IDLE [POLLERS]]]    (defaults 10, 200, 10)
//
// Prints one JSON line: the pollers' request latency (p50, p99, max in milliseconds, n), and
// how many idle clients were still connected at the end.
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
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "KVTSh.h"

extern char** environ;

namespace {

using TClock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Takes the arguments by value because argv points into them. Standard output is dropped to keep
// the JSON line alone, and standard error goes to the file that WaitForPort() reads.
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
    posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The port the server logged it listens on; 0 when it did not within the limit.
int WaitForPort(const std::string& log) {
    // Has to match the server's log text exactly, since the port is parsed from the digits right
    // after it. The whole log is read again on each try, 1,000 times 10 ms apart, so the limit is
    // about 10 s.
    const std::string marker = "serving the registry on 127.0.0.1:";
    for (int i = 0; i < 1000; ++i) {
        std::ifstream in(log);
        const std::string text((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        const auto at = text.find(marker);
        if (at != std::string::npos) {
            return std::atoi(text.c_str() + at + marker.size());
        }
        std::this_thread::sleep_for(10ms);
    }
    return 0;
}

// Opens a bare TCP connection without sending anything. Returns -1 on failure, with the socket
// already closed; otherwise the caller has to close the descriptor.
int ConnectRaw(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// With a zero timeout, poll returning 0 means neither data nor a hangup is pending, so the
// connection stands. If something is pending, recv tells data (above 0) from an orderly close (0)
// or an error such as a reset (-1).
bool StillOpen(int fd) {
    pollfd ready{fd, POLLIN, 0};
    char byte = 0;
    return poll(&ready, 1, 0) == 0 || recv(fd, &byte, 1, MSG_DONTWAIT) > 0;
}

// Nearest rank on a sorted copy: with 200 values, p = 0.99 gives 0.99 * 199 + 0.5 = 197.51, so
// index 197. An empty list gives 0.
double Percentile(std::vector<double> values, double p) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5)];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: modbus_server_bench KVTMODBUS [SECONDS [IDLE [POLLERS]]]\n");
        return 2;
    }
    const std::string kvtmodbus = argv[1];
    const double seconds = argc > 2 ? std::atof(argv[2]) : 10;
    const int idleCount = argc > 3 ? std::atoi(argv[3]) : 200;
    const int pollers = argc > 4 ? std::atoi(argv[4]) : 10;

    char dirTemplate[] = "/tmp/modbus_server_bench.XXXXXX";
    const std::string dir = mkdtemp(dirTemplate);
    const std::string registry = dir + "/registry";
    setenv("KVTSH_REGISTRY", registry.c_str(), 1);
    KVTShOpen("modbus_server_bench");
    const std::string log = dir + "/serve.err";
    // The defaults make 200 + 10 = 210 connections, which fits within the 256 clients allowed
    // here. Larger IDLE or POLLERS arguments need this limit raised with them.
    const pid_t pid = Spawn({kvtmodbus, "--serve", "127.0.0.1:0", "--registry", registry,
                             "--max-clients", "256", "--idle-timeout", "3600"},
                            log);
    const int port = WaitForPort(log);
    if (port <= 0) {
        std::fprintf(stderr, "modbus_server_bench: the server did not start; see %s\n",
                     log.c_str());
        // The temporary directory is left in place on this path, because the message points to the
        // log inside it.
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return 1;
    }

    std::vector<int> idle;
    for (int i = 0; i < idleCount; ++i) {
        const int fd = ConnectRaw(port);
        // Failed connections are left out, so idle_clients in the output is the number that
        // connected and can be lower than the number asked for.
        if (fd >= 0) {
            idle.push_back(fd);
        }
    }
    std::this_thread::sleep_for(500ms);  // every idle client accepted before the pollers begin

    // Guards only the merge at the end of each thread. The pollers collect samples in their own
    // vectors, so they do not wait for each other while measuring.
    std::mutex latenciesMutex;
    std::vector<double> latencies;
    std::atomic<int> failures{0};
    // One deadline for the pollers, fixed before the first thread starts. The threads capture it
    // and the other locals by reference, which holds because they are joined before main() goes
    // on.
    const auto end = TClock::now() + std::chrono::duration<double>(seconds);
    std::vector<std::thread> threads;
    for (int p = 0; p < pollers; ++p) {
        threads.emplace_back([&] {
            modbus_t* ctx = modbus_new_tcp("127.0.0.1", port);
            std::vector<double> mine;
            if (modbus_connect(ctx) == 0) {
                uint8_t bits[16];
                uint16_t registers[4];
                auto next = TClock::now();
                while (TClock::now() < end) {
                    // Each round sends two requests, timed separately. At 50 rounds a second, 10
                    // pollers give about 10 * 50 * 2 = 1,000 samples per second.
                    for (int request = 0; request < 2; ++request) {
                        const auto start = TClock::now();
                        const bool ok = request == 0
                                            ? modbus_read_input_bits(ctx, 0, 16, bits) == 16
                                            : modbus_read_registers(ctx, 0, 4, registers) == 4;
                        // A failed request is counted but leaves no latency sample; the loop then
                        // moves on to the other request or ends the round.
                        if (!ok) {
                            failures.fetch_add(1);
                            continue;
                        }
                        mine.push_back(
                            std::chrono::duration<double, std::milli>(TClock::now() - start)
                                .count());
                    }
                    // The schedule advances from the planned time, not from the end of the round,
                    // so delays do not add up. After a round of 50 ms, the next two start without
                    // a pause until the schedule is caught up.
                    next += 20ms;
                    std::this_thread::sleep_until(next);
                }
            } else {
                failures.fetch_add(1);
            }
            modbus_close(ctx);
            modbus_free(ctx);
            const std::lock_guard lock(latenciesMutex);
            latencies.insert(latencies.end(), mine.begin(), mine.end());
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    // Has to be counted while the server runs and before the sockets are closed below, since
    // either would make the connections look dropped.
    const auto open = std::count_if(idle.begin(), idle.end(), StillOpen);
    for (const int fd : idle) {
        close(fd);
    }
    kill(pid, SIGTERM);
    // The server is gone before its registry and log are removed with the directory.
    waitpid(pid, nullptr, 0);
    KVTShClose();
    std::filesystem::remove_all(dir);

    std::printf(
        "{\"idle_clients\": %d, \"idle_still_connected\": %ld, \"pollers\": %d, "
        "\"latency_p50_ms\": %.3f, \"latency_p99_ms\": %.3f, \"latency_max_ms\": %.3f, "
        "\"n\": %zu, \"failures\": %d}\n",
        static_cast<int>(idle.size()), static_cast<long>(open), pollers, Percentile(latencies, 0.5),
        Percentile(latencies, 0.99), Percentile(latencies, 1.0), latencies.size(), failures.load());
    return 0;
}
