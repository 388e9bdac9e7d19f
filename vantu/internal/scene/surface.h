// Video frames in a scene: an image whose Surface holds YUV or BGRA planes in memory, or a shared
// GPU texture, and the one colour conversion every consumer uses.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace vantu::scene {

enum class SurfaceFormat : std::uint8_t { NV12 = 0, BGRA = 1 };

enum class YUVMatrix : std::uint8_t {
  YUV601 = 0,
  YUV709 = 1,
  YUV2020 = 2,
  YUV601Full = 3,
  YUV709Full = 4,
  YUV2020Full = 5,
};

struct Plane {
  std::vector<std::uint8_t> Pix;
  std::int64_t Stride = 0;
};

struct Surface {
  SurfaceFormat Format = SurfaceFormat::NV12;
  YUVMatrix Matrix = YUVMatrix::YUV601;
  std::array<Plane, 2> Planes;
  std::uintptr_t Native = 0;
  std::uint64_t NativeID = 0;

  // The frame as RGBA bytes without row gaps; reuses dst when it is large enough. Empty when the
  // frame has no pixels in memory, or the size is not positive, or a plane is too short for it.
  std::vector<std::uint8_t> RGBA(std::vector<std::uint8_t> dst, std::int64_t width,
                                 std::int64_t height) const;
};

// Copies n 4-byte pixels with the first and third byte of each exchanged (blue-green-red-alpha to
// red-green-blue-alpha and back).
void SwapRedBlue(std::uint8_t* dst, const std::uint8_t* src, std::int64_t n);

// y, u, v in 0..1 (8-bit samples over 255) to r, g, b clamped to 0..1. Any matrix value selects
// the coefficients of value mod 3; values below 3 are limited range.
std::array<float, 3> YUVToRGB(YUVMatrix m, float y, float u, float v);

}  // namespace vantu::scene
