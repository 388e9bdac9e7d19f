// Counts the allocations of a benchmark binary: replaces the global operator new, so include it in
// exactly one source file of the binary.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace base::bench {

// Allocations made through operator new since the program started.
inline std::atomic<std::int64_t> allocations{0};

}  // namespace base::bench

void* operator new(std::size_t n) {
  base::bench::allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
