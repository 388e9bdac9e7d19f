#include "vantu/internal/scene/surface.h"

#include <algorithm>
#include <cmath>

#include "base/numconv.h"

namespace vantu::scene {
namespace {

struct Coefficients {
  float kr, kb;
};
constexpr Coefficients kMatrices[3] = {{0.299f, 0.114f}, {0.2126f, 0.0722f}, {0.2627f, 0.0593f}};

std::uint8_t toByte(float c) { return std::uint8_t(std::floor(c * 255 + 0.5f)); }

}  // namespace

void SwapRedBlue(std::uint8_t* dst, const std::uint8_t* src, std::int64_t n) {
  for (std::int64_t j = 0; j < n; j++) {
    dst[4 * j] = src[4 * j + 2];
    dst[4 * j + 1] = src[4 * j + 1];
    dst[4 * j + 2] = src[4 * j];
    dst[4 * j + 3] = src[4 * j + 3];
  }
}

std::array<float, 3> YUVToRGB(YUVMatrix m, float y, float u, float v) {
  int idx = int(m);
  Coefficients k = kMatrices[idx % 3];
  if (idx < 3) {
    y = (y - 0.0627451f) * 1.1643835f;
    u = (u - 0.5019608f) * 1.1383928f;
    v = (v - 0.5019608f) * 1.1383928f;
  } else {
    u -= 0.5019608f;
    v -= 0.5019608f;
  }
  float r = y + 2 * (1 - k.kr) * v;
  float b = y + 2 * (1 - k.kb) * u;
  float g = (y - k.kr * r - k.kb * b) / (1 - k.kr - k.kb);
  auto clamp = [](float c) { return std::min(std::max(c, 0.0f), 1.0f); };
  return {clamp(r), clamp(g), clamp(b)};
}

std::vector<std::uint8_t> Surface::RGBA(std::vector<std::uint8_t> dst, std::int64_t w,
                                        std::int64_t h) const {
  const Plane& p0 = Planes[0];
  auto area = base::CheckedMul<std::int64_t>(w, h);
  if (p0.Pix.empty() || w <= 0 || h <= 0 || !area || *area > (std::int64_t(1) << 28)) return {};
  std::size_t n = std::size_t(*area) * 4;
  if (dst.capacity() < n) dst = std::vector<std::uint8_t>();
  dst.resize(n);
  switch (Format) {
    case SurfaceFormat::NV12: {
      const Plane& p1 = Planes[1];
      std::int64_t cw = (w + 1) / 2, ch = (h + 1) / 2;
      if (p0.Stride < w || p1.Stride < 2 * cw ||
          std::uint64_t(p0.Stride) * std::uint64_t(h - 1) + std::uint64_t(w) > p0.Pix.size() ||
          std::uint64_t(p1.Stride) * std::uint64_t(ch - 1) + std::uint64_t(2 * cw) >
              p1.Pix.size()) {
        return {};
      }
      auto chroma = [&](std::int64_t x, std::int64_t y, int c) {
        x = std::clamp<std::int64_t>(x, 0, cw - 1);
        y = std::clamp<std::int64_t>(y, 0, ch - 1);
        return float(p1.Pix[std::size_t(p1.Stride * y + 2 * x + c)]) / 255;
      };
      for (std::int64_t i = 0; i < h; i++) {
        float fy = (float(i) + 0.5f) * 0.5f - 0.5f;
        float y0f = std::floor(fy);
        std::int64_t y0 = std::int64_t(y0f);
        float ty = fy - y0f;
        for (std::int64_t j = 0; j < w; j++) {
          float fx = (float(j) + 0.5f) * 0.5f - 0.5f;
          float x0f = std::floor(fx);
          std::int64_t x0 = std::int64_t(x0f);
          float tx = fx - x0f;
          float uv[2];
          for (int c = 0; c < 2; c++) {
            uv[c] = (chroma(x0 + 1, y0, c) * tx + chroma(x0, y0, c) * (1 - tx)) * (1 - ty) +
                    (chroma(x0 + 1, y0 + 1, c) * tx + chroma(x0, y0 + 1, c) * (1 - tx)) * ty;
          }
          float luma = float(p0.Pix[std::size_t(j + p0.Stride * i)]) / 255;
          std::array<float, 3> rgb = YUVToRGB(Matrix, luma, uv[0], uv[1]);
          std::uint8_t* out = dst.data() + (i * w + j) * 4;
          out[0] = toByte(rgb[0]);
          out[1] = toByte(rgb[1]);
          out[2] = toByte(rgb[2]);
          out[3] = 255;
        }
      }
      break;
    }
    case SurfaceFormat::BGRA: {
      if (p0.Stride < 4 * w ||
          std::uint64_t(p0.Stride) * std::uint64_t(h - 1) + std::uint64_t(4 * w) > p0.Pix.size()) {
        return {};
      }
      for (std::int64_t i = 0; i < h; i++) {
        SwapRedBlue(dst.data() + i * w * 4, p0.Pix.data() + p0.Stride * i, w);
      }
      break;
    }
    default:
      break;
  }
  return dst;
}

}  // namespace vantu::scene
