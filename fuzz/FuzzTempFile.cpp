#include "FuzzTempFile.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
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
        if (mkdtemp(pattern.data()) != nullptr) {
            return pattern;
        }
    }
    std::perror("mkdtemp");
    std::abort();
}

// The directory and its file go when the process ends normally.
struct TScratch {
    std::string Directory = MakeDirectory();
    std::string File = Directory + "/settings.ini";
    ~TScratch() {
        unlink(File.c_str());
        rmdir(Directory.c_str());
    }
};

}  // namespace

const std::string& FuzzTempFile::Path() {
    static const TScratch scratch;
    return scratch.File;
}

void FuzzTempFile::Put(std::string_view bytes) {
    std::ofstream out(Path(), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) {
        std::perror("scratch file");
        std::abort();
    }
}

std::string FuzzTempFile::Get() {
    std::ifstream in(Path(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace fuzz
