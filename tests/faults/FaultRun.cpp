/*
 * Steps a linear congruential generator once per byte of noise.
 */
#include "FaultRun.h"

namespace faults {

std::string Garbage(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    unsigned state = seed;
    for (char& byte : bytes) {
        state = state * 1103515245u + 12345u;
        // The lowest bits repeat soonest, so bits 16 to 23 are taken.
        byte = static_cast<char>(state >> 16);
    }
    return bytes;
}

}  // namespace faults
