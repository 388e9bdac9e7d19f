// The few operating-system services the heap needs: aligned page memory and stack bounds.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace zolt::gc::internal {

// Committed, zeroed memory of `bytes` (a multiple of the page size) aligned to the page size
// (64 KiB); null when the system refuses.
void* MapPages(std::size_t bytes);
void UnmapPages(void* address, std::size_t bytes);
// Unmaps every run of MapPages memory in `runs` (sorted in place). Where the system allows it,
// runs that lie next to each other go back in one call: each call costs a flush of the TLBs of
// every core the process runs on, and a closing heap hands back hundreds of pages.
void UnmapPageRuns(std::vector<std::pair<void*, std::size_t>>& runs);

// The highest address of the calling thread's stack (stacks grow down on every target).
const void* StackBase();

}  // namespace zolt::gc::internal
