#pragma once

#include <stdexcept>

namespace tools {

// The registry cannot be opened or used, or lacks a variable the program needs.
class ERegistryError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace tools
