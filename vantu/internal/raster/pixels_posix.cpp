#include <cstdlib>

#include "vantu/internal/raster/pixels.h"

namespace vantu::raster {

FrameMemory AllocFrame(std::size_t n) {
  FrameMemory m;
  if (n == 0) return m;
  m.p = static_cast<std::uint8_t*>(std::calloc(n, 1));
  m.n = m.p ? n : 0;
  return m;
}

void FreeFrame(FrameMemory& m) {
  std::free(m.p);
  m = FrameMemory{};
}

}  // namespace vantu::raster
