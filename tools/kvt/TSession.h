#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "TVariable.h"

namespace kvt {

// The tool's attachment to the registry: opened on construction, closed on destruction.
class TSession {
  public:
    // mayCreate: a missing registry is created (else it is an error, so that looking at a
    // registry never makes one as a side effect).
    explicit TSession(bool mayCreate);
    ~TSession();
    TSession(const TSession&) = delete;
    TSession& operator=(const TSession&) = delete;

    bool Ok() const { return FResult == 0; }
    // Prints why the registry cannot be used to standard error.
    void ReportFailure() const;
    bool Created() const;
    // Why the open registry may not be written ("PATH: read-only: EACCES (...)"), or why the
    // last call failed when the library says no more.
    static std::string Detail(int32_t result);

  private:
    std::string FPath;
    int32_t FResult = 0;
    bool FMissing = false;
    int FStatError = 0;  // errno of looking for the file, when it is not simply missing
};

}  // namespace kvt
