#include <windows.h>

#include <cstdlib>

#include "vantu/internal/raster/pixels.h"

namespace vantu::raster {

FrameMemory AllocFrame(std::size_t n) {
  FrameMemory m;
  if (n == 0) return m;
  if (void* p = VirtualAlloc(nullptr, n, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE)) {
    m.p = static_cast<std::uint8_t*>(p);
    m.n = n;
    m.mapped = true;
    return m;
  }
  m.p = static_cast<std::uint8_t*>(std::calloc(n, 1));
  m.n = m.p ? n : 0;
  return m;
}

void FreeFrame(FrameMemory& m) {
  if (m.mapped) {
    VirtualFree(m.p, 0, MEM_RELEASE);
  } else {
    std::free(m.p);
  }
  m = FrameMemory{};
}

}  // namespace vantu::raster
