/*
 * Creates the directory with mkdtemp() and deletes the tree when the object goes.
 */
#include "tests/support/TTempDir.h"

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <vector>

TTempDir::TTempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base ? base : "/tmp") + "/omni-XXXXXX";
    // mkdtemp() writes the final name over the six X characters, so it needs a writable,
    // null-terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed for " + pattern);
    }
    FPath = buffer.data();
}

TTempDir::~TTempDir() {
    // The error_code overload reports failures without throwing, as a destructor must not throw.
    std::error_code ignored;
    std::filesystem::remove_all(FPath, ignored);
}
