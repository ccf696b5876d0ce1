#pragma once

#include <cstddef>
#include <cstdint>

namespace kvtmodbus {

// Sends every byte on a stream socket (no SIGPIPE); 0, or the errno that stopped it
// (ECONNRESET for a peer that took nothing more).
int SendAll(int socket, const uint8_t* data, std::size_t size);

}  // namespace kvtmodbus
