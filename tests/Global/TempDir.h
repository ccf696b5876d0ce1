#pragma once

#include <string>

// A fresh directory under the system's temporary directory, removed with everything in it.
class TTempDir {
  public:
    TTempDir();
    ~TTempDir();
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;

    const std::string& Path() const { return FPath; }
    std::string operator/(const std::string& name) const { return FPath + "/" + name; }

  private:
    std::string FPath;
};

std::string ReadAll(const std::string& fileName);
void WriteAll(const std::string& fileName, const std::string& content);
