#pragma once

#include <atomic>
#include <cstddef>

// Counts every call of the global operator new in this program, so a benchmark can report the
// heap allocations of the code it measures.
namespace bench_analog {

extern std::atomic<std::size_t> Allocations;

}  // namespace bench_analog
