/*
 * Builds the message of an I/O error from its code, the system's text for it and, when not empty,
 * a context in parentheses, as in "I/O error 2: No such file or directory (a.ini)".
 */
#include "platform/Errors.h"

#include <cstring>

namespace platform {

namespace {
std::string Describe(int errorCode, const std::string& context) {
    std::string text = "I/O error " + std::to_string(errorCode) + ": " + std::strerror(errorCode);
    if (!context.empty()) {
        text += " (" + context + ")";
    }
    return text;
}
}  // namespace

EInOutError::EInOutError(int errorCode, const std::string& context)
    : Exception(Describe(errorCode, context)), FErrorCode(errorCode) {}

}  // namespace platform
