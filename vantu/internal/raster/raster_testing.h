// Fixtures shared by the renderer's tests: small scenes, atlases and images, and a render to bytes.
#pragma once

#include <memory>
#include <vector>

#include "vantu/internal/raster/raster.h"
#include "vantu/internal/scene/atlas.h"

namespace vantu::raster::testing {

inline scene::Scene Blank(std::int64_t w, std::int64_t h) {
  scene::Scene s;
  s.Width = w, s.Height = h;
  return s;
}

// The frame's bytes (blue, green, red, alpha).
inline std::vector<std::uint8_t> Draw(const scene::Scene& s, int procs = 1) {
  OwnedImage img;
  img.Resize(s.Width, s.Height);
  Render(img, s, procs);
  return std::vector<std::uint8_t>(img.Pix, img.Pix + img.H * img.Stride);
}

inline const std::uint8_t* Px(const std::vector<std::uint8_t>& px, std::int64_t w, std::int64_t x,
                              std::int64_t y) {
  return px.data() + (y * w + x) * 4;
}

// An image of w x h premultiplied RGBA pixels from f(x, y) -> {r, g, b, a}, kept by the scene.
template <typename F>
scene::Image* KeepImage(scene::Scene& s, std::int64_t w, std::int64_t h, F f) {
  std::shared_ptr<scene::Image> img = *scene::NewImageRGBA(w, h);
  for (std::int64_t y = 0; y < h; y++) {
    for (std::int64_t x = 0; x < w; x++) {
      std::array<std::uint8_t, 4> c = f(x, y);
      for (int k = 0; k < 4; k++) img->Pix[std::size_t((y * w + x) * 4 + k)] = c[std::size_t(k)];
    }
  }
  return s.Keep(img);
}

inline scene::Op ImageOp(scene::Image* img, scene::Rect dst, scene::Rect src) {
  scene::Op op;
  op.Kind = scene::KindImage;
  op.Image = img;
  op.Rect = dst;
  op.Src = src;
  return op;
}

// A mask atlas holding one glyph cell of w x h coverage bytes from f at (0, 0).
template <typename F>
std::shared_ptr<scene::Atlas> MaskAtlasOf(std::int64_t w, std::int64_t h, F f) {
  auto a = std::make_shared<scene::Atlas>(1, 64);
  std::vector<std::uint8_t> cell(std::size_t(w * h));
  for (std::int64_t y = 0; y < h; y++) {
    for (std::int64_t x = 0; x < w; x++) cell[std::size_t(y * w + x)] = f(x, y);
  }
  a->Put(0, 0, w, h, cell, w);
  return a;
}

}  // namespace vantu::raster::testing
