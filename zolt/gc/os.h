// The few operating-system services the heap needs: aligned page memory and stack bounds.
#pragma once

#include <cstddef>

namespace zolt::gc::internal {

// Committed, zeroed memory of `bytes` (a multiple of the page size) aligned to the page size
// (64 KiB); null when the system refuses.
void* MapPages(std::size_t bytes);
void UnmapPages(void* address, std::size_t bytes);

// The highest address of the calling thread's stack (stacks grow down on every target).
const void* StackBase();

}  // namespace zolt::gc::internal
