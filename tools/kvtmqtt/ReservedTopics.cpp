/*
 * Escapes text for use inside a JSON string; the caller adds the surrounding quotes.
 */
#include "ReservedTopics.h"

#include <cstdio>

namespace kvtmqtt {

std::string JsonText(std::string_view text) {
    std::string result;
    for (const char c : text) {
        // Where char is signed, UTF-8 bytes would be negative and be taken for control bytes.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            result += '\\';
            result += c;
        } else if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04X", byte);
            result += escaped;
        } else {
            result += c;
        }
    }
    return result;
}

}  // namespace kvtmqtt
