// One event log line (open, append, close), the INI reads of a typical base file and of a large
// settings file.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "Global/Log.h"
#include "Global/Paths.h"
#include "Global/ini/TIniFile.h"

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
std::string BaseText() {
    std::string text = "[Hardware]\r\nZEB-1=16\r\nZAR-1=4\r\nZAL-1=4\r\n[BinaryInput_Signals]\r\n";
    for (int channel = 0; channel < 256; ++channel) {
        text += "Input signal " + std::to_string(channel) + "=" + std::to_string(channel) + "\r\n";
    }
    return text;
}

// A settings file of about 1 MB: the calibration of 32 channels behind a long block of notes.
std::string LargeSettingsText() {
    std::string text = "[Notes]\r\n";
    for (int line = 0; text.size() < 1000000; ++line) {
        text +=
            "Line" + std::to_string(line) + "=calibrated by the service team, see the log book\r\n";
    }
    text += "[AnalogInput_Coefficients]\r\n";
    for (int channel = 0; channel < 32; ++channel) {
        text += "Coefficient" + std::to_string(channel) + "=1.10000000000036\r\n";
    }
    text += "[AnalogInput_Offsets]\r\n";
    for (int channel = 0; channel < 32; ++channel) {
        text += "Offset" + std::to_string(channel) + "=" + std::to_string(channel) + "\r\n";
    }
    return text;
}

// The files the reads use, written once and then left alone for a few seconds, as files are
// at the program's start: a file changed a moment ago may not be trusted to any cache.
class TReadFiles {
  public:
    TReadFiles() : FDir(TempDir()) {
        std::ofstream(Base(), std::ios::binary) << BaseText();
        std::ofstream(Settings(), std::ios::binary) << LargeSettingsText();
        std::this_thread::sleep_for(std::chrono::seconds(3));
    }
    ~TReadFiles() { std::filesystem::remove_all(FDir); }
    std::string Base() const { return FDir + "/Base.ini"; }
    std::string Settings() const { return FDir + "/Settings.ini"; }

  private:
    std::string FDir;
};

const TReadFiles& ReadFiles() {
    static const TReadFiles files;
    return files;
}

void ReadInteger(benchmark::State& state) {
    const Global::TIniFile ini(ReadFiles().Base());
    for (auto _ : state) {
        benchmark::DoNotOptimize(ini.ReadInteger("Hardware", "ZAL-1", 0));
    }
}
BENCHMARK(ReadInteger);

void ReadSection256(benchmark::State& state) {
    const Global::TIniFile ini(ReadFiles().Base());
    for (auto _ : state) {
        benchmark::DoNotOptimize(ini.ReadSection("BinaryInput_Signals"));
    }
}
BENCHMARK(ReadSection256);

// The form's reading of the calibration at start: 64 reads of one file, here 1 MB large.
void ReadCalibration1MB(benchmark::State& state) {
    for (auto _ : state) {
        const Global::TIniFile settings(ReadFiles().Settings());
        for (int channel = 0; channel < 32; ++channel) {
            benchmark::DoNotOptimize(settings.ReadString(
                "AnalogInput_Coefficients", "Coefficient" + std::to_string(channel), "1"));
        }
        for (int channel = 0; channel < 32; ++channel) {
            benchmark::DoNotOptimize(
                settings.ReadInteger("AnalogInput_Offsets", "Offset" + std::to_string(channel), 0));
        }
    }
}
BENCHMARK(ReadCalibration1MB)->Unit(benchmark::kMillisecond);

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
