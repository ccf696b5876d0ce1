#pragma once

#include <string>
#include <utility>
#include <vector>

// An argument vector for a command-line parser, as main receives it: the program name, then the
// arguments.
class TArgv {
  public:
    TArgv(std::string program, std::vector<std::string> args) : FArgs(std::move(args)) {
        FArgs.insert(FArgs.begin(), std::move(program));
        for (const std::string& arg : FArgs) {
            FPointers.push_back(arg.c_str());
        }
    }
    int Count() const { return static_cast<int>(FPointers.size()); }
    const char* const* Values() const { return FPointers.data(); }

  private:
    std::vector<std::string> FArgs;
    std::vector<const char*> FPointers;
};
