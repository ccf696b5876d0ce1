#pragma once

#include <filesystem>
#include <string>

#include "tests/support/TTempDir.h"

// A registry path of the test's own, never the shared default: Dir()/registry in a fresh
// temporary directory, exported as KVTSH_REGISTRY for this process and the programs it starts
// while the object lives. The file itself is created by whoever opens the registry first.
class TTempRegistry {
  public:
    TTempRegistry();
    TTempRegistry(const TTempRegistry&) = delete;
    TTempRegistry& operator=(const TTempRegistry&) = delete;

    const std::string& Path() const { return FPath; }
    std::filesystem::path Dir() const { return FDir.Path(); }

  private:
    TTempDir FDir;
    std::string FPath;
};
