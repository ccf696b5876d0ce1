#include "RandomBytes.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace kvtmqtt {

std::string RandomBytes(size_t count) {
    std::string bytes(count, '\0');
    size_t filled = 0;
    while (filled < count) {
        const ssize_t got = ::getrandom(bytes.data() + filled, count - filled, 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw std::runtime_error(std::string("no random bytes: ") + std::strerror(errno));
        }
        filled += static_cast<size_t>(got);
    }
    return bytes;
}

std::string RandomHex(size_t count) {
    static constexpr char Hex[] = "0123456789abcdef";
    std::string text;
    for (const char c : RandomBytes(count)) {
        const auto byte = static_cast<unsigned char>(c);
        text += Hex[byte >> 4];
        text += Hex[byte & 0xF];
    }
    return text;
}

}  // namespace kvtmqtt
