#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "iod_u/TForm1.h"
#include "tests/support/PumpUntil.h"
#include "tests/support/TTempDir.h"

namespace platform {
class TPanel;
}

// A built main form on a temporary registry and temporary configuration files.
//
// Workers: Build() starts them as the program does. StopWorkers() stops them (shutdown), so a
// test can call the passes itself and see nothing else change the lamps.
class TLiveRig {
  public:
    struct TConfig {
        int Inputs = 1;
        int Outputs = 2;
        int Analogs = 0;
        bool WritesAllowed = true;
        int ConnectLossSeconds = 0;
    };

    explicit TLiveRig(const TConfig& config);
    ~TLiveRig();
    TLiveRig(const TLiveRig&) = delete;
    TLiveRig& operator=(const TLiveRig&) = delete;

    iod_u::TForm1& Form() { return *iod_u::Form1; }
    void StopWorkers();

    // Registry access by name, beside the program's own.
    static void Write(const std::string& name, uint8_t value);
    static uint8_t Read(const std::string& name);
    static void ClearRegistry();
    static uint64_t Reads();

    // The log's messages (without the time prefix) written since the rig was built.
    std::vector<std::string> LogSince() const;
    void MarkLog();

    static void OpenRegistry();
    static void CloseRegistry();

  private:
    TTempDir FTemp;  // the configuration files and the log; removed last, after the form
    std::filesystem::path FDir{FTemp.Path()};
    std::size_t FLogMark = 0;
};

std::string Channel(const char* prefix, int n, int width);

// The colour name of a lamp for readable failures: "gray", "red", ...
std::string ColourOf(const platform::TPanel* lamp);
