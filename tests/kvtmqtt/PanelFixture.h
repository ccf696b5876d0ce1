// The example plant's configuration copied into a temporary directory, with a program INI that
// names the copies by their full paths, so a test may change, damage or remove any of them.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/TTempDir.h"
#include "tests/support/WholeFile.h"

class TPanelFiles {
  public:
    TPanelFiles() {
        // ctest names the source tree; a test program run by hand may not know it.
        const char* sourceDir = std::getenv("OMNI_SOURCE_DIR");
        if (sourceDir == nullptr || *sourceDir == '\0') {
            return;
        }
        FFound = true;
        const std::filesystem::path source =
            std::filesystem::path(sourceDir) / "examples/plant/config";
        for (const char* name : {"Base.ini", "Router.ini", "Tuning.ini", "Settings.ini"}) {
            std::filesystem::copy_file(source / name, FDir / name);
        }
        WriteAll(Ini(), "[General]\r\nSettingsFilePath=" + Path("Settings.ini") +
                            "\r\nTuningFilePath=" + Path("Tuning.ini") + "\r\nBaseFilePath=" +
                            Path("Base.ini") + "\r\nRouterFilePath=" + Path("Router.ini") + "\r\n");
    }

    // Whether the example plant was found; a test that needs it skips when it was not.
    bool Found() const { return FFound; }
    static constexpr const char* NotFound =
        "OMNI_SOURCE_DIR is not set: the example plant's files are not found";

    std::string Path(const std::string& name) const { return FDir / name; }
    std::string Ini() const { return FDir / "omniKVTlink.INI"; }

    // Replaces a file the way an editor or the panel's save does: a new file renamed over it.
    void Replace(const std::string& name, const std::string& content) const {
        WriteAll(Path(name + ".new"), content);
        std::rename(Path(name + ".new").c_str(), Path(name).c_str());
    }

  private:
    TTempDir FDir;
    bool FFound = false;
};
