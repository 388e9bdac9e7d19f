// Page memory and stack bounds on POSIX systems.
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "zolt/gc/cell.h"
#include "zolt/gc/os.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#endif

namespace zolt::gc::internal {

namespace {

// Where the last mapping began: the next one is asked for right below it.
std::atomic<std::uintptr_t> lastMapped{0};

// Cells own malloc memory (vectors, maps) that only the cells point to: under the leak checker
// every mapping is a root region, scanned like the stacks and globals, from its mapping until its
// unmapping (registered and unregistered with exactly the same bounds).
void* watched([[maybe_unused]] void* memory, [[maybe_unused]] std::size_t bytes) {
#if defined(__SANITIZE_ADDRESS__)
  __lsan_register_root_region(memory, bytes);
#endif
  return memory;
}

// Also hands back the address checker's shadow of the range, while the range is still ours (no
// other thread can map it and poison it yet). Mappings walk down the address space, so every
// heap's pages lie at fresh addresses: shadow kept after each unmapping grew by an eighth of
// all the memory a process ever mapped, and stale poison would greet the next mapping there.
void unwatch([[maybe_unused]] void* memory, [[maybe_unused]] std::size_t bytes) {
#if defined(__SANITIZE_ADDRESS__)
  __lsan_unregister_root_region(memory, bytes);
  std::size_t scale = 0, offset = 0;
  __asan_get_shadow_mapping(&scale, &offset);
  static const auto osPage = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto begin = reinterpret_cast<std::uintptr_t>(memory);
  const std::uintptr_t low = ((begin >> scale) + offset + osPage - 1) & ~(osPage - 1);
  const std::uintptr_t high = (((begin + bytes) >> scale) + offset) & ~(osPage - 1);
  if (high > low) madvise(reinterpret_cast<void*>(low), high - low, MADV_DONTNEED);
#endif
}

}  // namespace

void* MapPages(std::size_t bytes) {
  // First right below the last mapping: the system takes the hint when that range is free, and
  // then a heap's pages lie next to each other (UnmapPageRuns hands them back in a few calls)
  // and need no trimming.
  const std::uintptr_t below = lastMapped.load(std::memory_order_relaxed);
  if (below > bytes) {
    void* hinted = mmap(reinterpret_cast<void*>(below - bytes), bytes, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (hinted != MAP_FAILED) {
      if (reinterpret_cast<std::uintptr_t>(hinted) % kPageSize == 0) {
        lastMapped.store(reinterpret_cast<std::uintptr_t>(hinted), std::memory_order_relaxed);
        return watched(hinted, bytes);
      }
      munmap(hinted, bytes);
    }
  }
  // Over-reserve by one page and trim both ends to get the alignment.
  const std::size_t span = bytes + kPageSize;
  void* raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = (start + kPageSize - 1) & ~(std::uintptr_t{kPageSize} - 1);
  if (aligned > start) munmap(raw, aligned - start);
  const std::uintptr_t tail = start + span - (aligned + bytes);
  if (tail > 0) munmap(reinterpret_cast<void*>(aligned + bytes), tail);
  lastMapped.store(aligned, std::memory_order_relaxed);
  return watched(reinterpret_cast<void*>(aligned), bytes);
}

void UnmapPages(void* address, std::size_t bytes) {
  unwatch(address, bytes);
  munmap(address, bytes);
}

void UnmapPageRuns(std::vector<std::pair<void*, std::size_t>>& runs) {
  for (const auto& [address, bytes] : runs) unwatch(address, bytes);
  std::sort(runs.begin(), runs.end());
  for (std::size_t i = 0; i < runs.size();) {
    char* start = static_cast<char*>(runs[i].first);
    char* end = start + runs[i].second;
    for (++i; i < runs.size() && static_cast<char*>(runs[i].first) == end; ++i) {
      end += runs[i].second;
    }
    munmap(start, static_cast<std::size_t>(end - start));
  }
}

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
