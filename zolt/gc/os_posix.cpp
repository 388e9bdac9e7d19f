// Page memory and stack bounds on POSIX systems.
#include <pthread.h>
#include <sys/mman.h>

#include <cstdint>

#include "zolt/gc/cell.h"
#include "zolt/gc/os.h"

namespace zolt::gc::internal {

void* MapPages(std::size_t bytes) {
  // Over-reserve by one page and trim both ends to get the alignment.
  const std::size_t span = bytes + kPageSize;
  void* raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = (start + kPageSize - 1) & ~(std::uintptr_t{kPageSize} - 1);
  if (aligned > start) munmap(raw, aligned - start);
  const std::uintptr_t tail = start + span - (aligned + bytes);
  if (tail > 0) munmap(reinterpret_cast<void*>(aligned + bytes), tail);
  return reinterpret_cast<void*>(aligned);
}

void UnmapPages(void* address, std::size_t bytes) { munmap(address, bytes); }

const void* StackBase() {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return nullptr;
  void* low = nullptr;
  std::size_t size = 0;
  const int rc = pthread_attr_getstack(&attr, &low, &size);
  pthread_attr_destroy(&attr);
  if (rc != 0) return nullptr;
  return static_cast<const char*>(low) + size;
}

}  // namespace zolt::gc::internal
