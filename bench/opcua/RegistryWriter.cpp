// A registry writer for opcua_bench.js: each line "NAME VALUE" on standard input is written at
// once and answered with the wall-clock time of the write in microseconds, so the benchmark
// times a write to its OPC UA notification without a process start in between.
#include <chrono>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

#include "KVTSh.h"

int main() {
    if (KVTShOpen("opcua_bench_writer") != 0) {
        std::cerr << "opcua_bench_writer: the registry cannot be opened\n";
        return 3;
    }
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string name;
        int32_t value = 0;
        if (!(in >> name >> value)) {
            std::cout << "error\n" << std::flush;
            continue;
        }
        const auto at = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
        const int32_t result = KVTShWriteVarName(name.c_str(), &value);
        std::cout << (result == 0 ? std::to_string(at) : "error") << '\n' << std::flush;
    }
    KVTShClose();
    return 0;
}
