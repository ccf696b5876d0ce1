/*
 * Takes the directory from the environment when set and not empty, else from the /proc link to the
 * running executable.
 */
#include "tests/support/BinDir.h"

#include <cstdlib>
#include <filesystem>

std::string BinDir() {
    const char* bin = std::getenv("OMNI_BIN_DIR");
    if (bin != nullptr && *bin != '\0') {
        return bin;
    }
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}
