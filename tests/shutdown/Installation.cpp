/*
 * Builds a throwaway installation in a fresh temporary directory and reads back what a program run
 * leaves there. The constructor does all the setup: it creates the directories, copies the program
 * if asked, then writes INI files whose main one points to the others. Log and Status read their
 * file again at each call, so they show its state at that moment. The registry variable belongs to
 * the whole process, so the instance constructed last decides it.
 */
#include "tests/shutdown/Installation.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

// The parent directory must exist, as the stream doesn't create it.
void WriteFile(const fs::path& path, const std::string& text) {
    std::ofstream(path) << text;
}

}  // namespace

// A missing file gives "". Carriage returns stay in, so callers strip them.
std::string ReadText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

Installation::Installation(const TConfig& config) {
    // mkdtemp replaces the X characters in place, so the string must be writable and holds the
    // real path afterwards.
    std::string pattern = (fs::temp_directory_path() / "omni-install-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    FRoot = pattern;
    fs::create_directories(App());
    fs::create_directories(FRoot / "cfg");
    if (config.CopyProgram) {
        const char* bin = std::getenv("OMNI_BIN_DIR");
        fs::copy_file(fs::path(bin != nullptr ? bin : ".") / "omniKVTlink", Program());
    }
    const fs::path cfg = FRoot / "cfg";
    WriteFile(App() / "omniKVTlink.INI",
              "[General]\r\nStatusFilePath=" + StatusFile().string() +
                  "\r\nSettingsFilePath=" + (cfg / "settings.ini").string() +
                  "\r\nTuningFilePath=" + (cfg / "tuning.ini").string() +
                  "\r\nBaseFilePath=" + (cfg / "base.ini").string() +
                  "\r\nRouterFilePath=" + (cfg / "router.ini").string() + "\r\n");
    WriteFile(cfg / "base.ini", "[Hardware]\r\nZEB-1=" + std::to_string(config.Inputs) +
                                    "\r\nZAR-1=" + std::to_string(config.Outputs) +
                                    "\r\nZAL-1=" + std::to_string(config.Analogs) + "\r\n");
    WriteFile(cfg / "tuning.ini",
              "[Simulator]\r\nActive=0\r\n[omniKVTlink]\r\nExitButtonEnabled=1\r\n"
              "ConnectLossSeconds=" +
                  std::to_string(config.ConnectLossSeconds) + "\r\n");
    WriteFile(cfg / "router.ini", "[General]\r\nMedium=ethernet\r\n");
    WriteFile(cfg / "settings.ini", "");
    // No "Status=" line yet, so Status() returns "" until one is written.
    WriteFile(StatusFile(), " ");
    ::setenv("KVTSH_REGISTRY", (FRoot / "registry").c_str(), 1);
}

Installation::~Installation() {
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(FRoot, ignored);
}

std::vector<std::string> Installation::Log() const {
    std::istringstream text(ReadText(LogFile()));
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        // The time prefix takes 15 characters; a shorter line is kept whole.
        lines.push_back(line.size() >= 15 ? line.substr(15) : line);
    }
    return lines;
}

std::string Installation::Status() const {
    std::istringstream text(ReadText(StatusFile()));
    for (std::string line; std::getline(text, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        // The first match wins: "Status=4" gives "4".
        if (line.rfind("Status=", 0) == 0) {
            return line.substr(7);
        }
    }
    return "";
}
