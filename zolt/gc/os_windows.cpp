// Page memory and stack bounds on Windows.
#include <windows.h>

#include "zolt/gc/cell.h"
#include "zolt/gc/os.h"

namespace zolt::gc::internal {

// VirtualAlloc places every allocation on the 64 KiB allocation granularity, which is exactly
// the page alignment the heap needs.
static_assert(kPageSize == 64 * 1024);

void* MapPages(std::size_t bytes) {
  return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void UnmapPages(void* address, std::size_t) { VirtualFree(address, 0, MEM_RELEASE); }

// A release frees one VirtualAlloc region at a time.
void UnmapPageRuns(std::vector<std::pair<void*, std::size_t>>& runs) {
  for (const auto& [address, bytes] : runs) UnmapPages(address, bytes);
}

const void* StackBase() {
  const auto* tib = reinterpret_cast<const NT_TIB*>(NtCurrentTeb());
  return tib->StackBase;
}

}  // namespace zolt::gc::internal
