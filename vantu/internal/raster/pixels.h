// Frame memory of the software renderer: one block from the operating system's virtual memory
// where it offers it, else ordinary zeroed memory.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vantu::raster {

struct FrameMemory {
  std::uint8_t* p = nullptr;
  std::size_t n = 0;
  bool mapped = false;
};

FrameMemory AllocFrame(std::size_t n);
void FreeFrame(FrameMemory& m);

}  // namespace vantu::raster
