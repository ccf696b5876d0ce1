#pragma once

#include <stdexcept>

namespace store {

// Why a store call failed. The message says what and where, and never holds a password.
enum class EStoreFault {
    Refused,      // the file or database is damaged, foreign, or of another plant: left untouched
    Unavailable,  // the database cannot be reached or written now; try again later
    BadRequest,   // the caller asked for something the store will not do (a bad query)
};

class EStoreError : public std::runtime_error {
  public:
    EStoreError(EStoreFault fault, const std::string& message)
        : std::runtime_error(message), FFault(fault) {}
    EStoreFault Fault() const { return FFault; }

  private:
    EStoreFault FFault;
};

}  // namespace store
