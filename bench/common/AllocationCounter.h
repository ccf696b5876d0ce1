#pragma once

#include <atomic>
#include <cstddef>

// Counts every heap allocation of this program, Qt's included (they go to malloc directly), so a
// benchmark can report the allocations of the code it measures.
namespace bench {

extern std::atomic<std::size_t> Allocations;

}  // namespace bench
