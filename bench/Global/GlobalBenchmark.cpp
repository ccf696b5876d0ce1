// One event log line (open, append, close) and the INI reads of a typical base file.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Global/Log.h"
#include "Global/Paths.h"
#include "Global/TIniFile.h"

namespace {

std::string TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "omni-bench-XXXXXX").string();
    return mkdtemp(pattern.data());
}

void WriteLogLine(benchmark::State& state) {
    const std::string dir = TempDir();
    Global::LogName = dir + "/data/bench.LOG";
    Global::CreateLog();
    for (auto _ : state) {
        Global::WriteLog("- StatusName not found:    </srv/panel/Status.ini>     3  3");
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(WriteLogLine);

// A base file with 16 input modules named channel by channel: 256 signal lines and more.
std::string WriteBaseFile(const std::string& dir) {
    const std::string file = dir + "/Base.ini";
    std::ofstream out(file, std::ios::binary);
    out << "[Hardware]\r\nZEB-1=16\r\nZAR-1=4\r\nZAL-1=4\r\n[BinaryInput_Signals]\r\n";
    for (int channel = 0; channel < 256; ++channel) {
        out << "Input signal " << channel << "=" << channel << "\r\n";
    }
    return file;
}

void ReadInteger(benchmark::State& state) {
    const std::string dir = TempDir();
    const Global::TIniFile ini(WriteBaseFile(dir));
    for (auto _ : state) {
        benchmark::DoNotOptimize(ini.ReadInteger("Hardware", "ZAL-1", 0));
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(ReadInteger);

void ReadSection256(benchmark::State& state) {
    const std::string dir = TempDir();
    const Global::TIniFile ini(WriteBaseFile(dir));
    for (auto _ : state) {
        benchmark::DoNotOptimize(ini.ReadSection("BinaryInput_Signals"));
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(ReadSection256);

void WriteInteger(benchmark::State& state) {
    const std::string dir = TempDir();
    Global::TIniFile ini(dir + "/Settings.ini");
    int value = 0;
    for (auto _ : state) {
        ini.WriteInteger("AnalogInput_Offsets", "Offset7", ++value);
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(WriteInteger);

}  // namespace
