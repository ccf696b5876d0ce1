/*
 * Replaces the program's malloc, calloc and realloc with versions that add one to a shared relaxed
 * counter and then forward to glibc's own entry points. Failed requests and reallocs that stay in
 * place count too; free does not.
 */
#include "AllocationCounter.h"

#include <cstdlib>

namespace bench {

std::atomic<std::size_t> Allocations{0};

}  // namespace bench

// The C library's own entry points, which these replacements forward to.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);

void* malloc(std::size_t size) {
    bench::Allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size) {
    bench::Allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}

void* realloc(void* pointer, std::size_t size) {
    bench::Allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(pointer, size);
}
}
