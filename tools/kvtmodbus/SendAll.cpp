#include "SendAll.h"

#include <sys/socket.h>

#include <cerrno>

namespace kvtmodbus {

int SendAll(int socket, const uint8_t* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t sent = send(socket, data + done, size - done, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            return sent < 0 ? errno : ECONNRESET;
        }
        done += static_cast<std::size_t>(sent);
    }
    return 0;
}

}  // namespace kvtmodbus
