/*
 * Gives each process one scratch directory, made when Path is first called, and Put and Get find
 * their files through it. Failing to make the directory or to write a file aborts with the
 * system's error, so it is not reported as a broken invariant.
 */
#include "FuzzTempFile.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fuzz {

namespace {

std::string MakeDirectory() {
    const char* const bases[] = {"/dev/shm", std::getenv("TMPDIR"), "/tmp"};
    for (const char* base : bases) {
        if (base == nullptr) {
            continue;
        }
        std::string pattern = std::string(base) + "/omni-fuzz-XXXXXX";
        // mkdtemp overwrites the X's in place, so pattern holds the real name afterwards.
        if (mkdtemp(pattern.data()) != nullptr) {
            return pattern;
        }
    }
    std::perror("mkdtemp");
    std::abort();
}

struct TScratch {
    std::string Directory = MakeDirectory();
    ~TScratch() {
        std::error_code ignored;
        std::filesystem::remove_all(Directory, ignored);
    }
};

}  // namespace

std::string FuzzTempFile::Path(std::string_view name) {
    static const TScratch scratch;
    return scratch.Directory + "/" + std::string(name);
}

void FuzzTempFile::Put(std::string_view bytes, std::string_view name) {
    std::ofstream out(Path(name), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushing first brings out write errors that the stream's buffer would still hide.
    if (!out.flush()) {
        std::perror("scratch file");
        std::abort();
    }
}

// A file that cannot be opened reads as an empty text.
std::string FuzzTempFile::Get(std::string_view name) {
    std::ifstream in(Path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace fuzz
