#pragma once

#include <filesystem>
#include <string>
#include <vector>

// A temporary installation of the panel: root/app holds the program and its INI file, root/cfg
// the configuration and status files, root/registry the registry (KVTSH_REGISTRY is set for
// this process and its children).
class Installation {
  public:
    struct TConfig {
        int Inputs = 8;
        int Outputs = 6;
        int Analogs = 3;
        int ConnectLossSeconds = 0;
        bool CopyProgram = true;
    };

    explicit Installation(const TConfig& config);
    ~Installation();
    Installation(const Installation&) = delete;
    Installation& operator=(const Installation&) = delete;

    const std::filesystem::path& Root() const { return FRoot; }
    std::filesystem::path App() const { return FRoot / "app"; }
    std::filesystem::path Program() const { return App() / "omniKVTlink"; }
    std::filesystem::path StatusFile() const { return FRoot / "cfg" / "status.ini"; }
    std::filesystem::path LogFile() const { return App() / "data" / "omniKVTlink.LOG"; }
    std::filesystem::path BoxLog() const { return FRoot / "boxes.txt"; }

    // Log messages without their time prefix.
    std::vector<std::string> Log() const;
    // The status file's value: "" when missing.
    std::string Status() const;

  private:
    std::filesystem::path FRoot;
};

std::string ReadText(const std::filesystem::path& file);
