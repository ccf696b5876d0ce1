// A registry path of the test's own (never the shared default): a fresh temporary directory,
// exported as KVTSH_REGISTRY for this process and its children, removed afterwards.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

class TempRegistry {
  public:
    TempRegistry() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kvtsh-test-XXXXXX");
        FDir = ::mkdtemp(pattern.data());
        FPath = (FDir / "registry").string();
        ::setenv("KVTSH_REGISTRY", FPath.c_str(), 1);
    }
    ~TempRegistry() {
        std::error_code ignored;
        std::filesystem::remove_all(FDir, ignored);
    }
    TempRegistry(const TempRegistry&) = delete;
    TempRegistry& operator=(const TempRegistry&) = delete;

    const std::string& Path() const { return FPath; }
    const std::filesystem::path& Dir() const { return FDir; }

  private:
    std::filesystem::path FDir;
    std::string FPath;
};
