/*
 * Counts the calls of the replaced operator new, which takes its memory from malloc, so both
 * deletes use free.
 */
#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace bench_analog {

std::atomic<std::size_t> Allocations{0};

}  // namespace bench_analog

void* operator new(std::size_t size) {
    bench_analog::Allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would pass for a failure here.
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
