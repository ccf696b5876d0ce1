#pragma once

#include <stdexcept>
#include <string>

namespace platform {

// Base of the errors the platform raises; what() is the text shown in the error box.
class Exception : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// An operating-system I/O failure: the error code with the system's text for it.
class EInOutError : public Exception {
  public:
    EInOutError(int errorCode, const std::string& context);
    int ErrorCode() const { return FErrorCode; }

  private:
    int FErrorCode;
};

// A write that the INI layer could not carry out: "Unable to write to " + file name.
class EIniFileError : public Exception {
  public:
    explicit EIniFileError(const std::string& fileName)
        : Exception("Unable to write to " + fileName) {}
};

}  // namespace platform
