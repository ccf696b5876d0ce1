#include "TMqttLog.h"

#include <cstdio>

namespace kvtmqtt {

void TMqttLog::Line(const std::string& text) {
    const std::lock_guard lock(FMutex);
    FOut << FPrefix << text << '\n' << std::flush;
}

std::string Printable(std::string_view text, size_t limit) {
    std::string result;
    const bool cut = text.size() > limit;
    for (const char c : text.substr(0, limit)) {
        const auto byte = static_cast<unsigned char>(c);
        // The backslash is escaped too, so a literal \x0A in the input cannot pass for an escaped
        // newline: it comes out as \x5Cx0A.
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            result += c;
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            result += escaped;
        }
    }
    if (cut) {
        result += "...";
    }
    return result;
}

}  // namespace kvtmqtt
