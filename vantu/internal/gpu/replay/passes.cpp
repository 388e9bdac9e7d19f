// The pass shaders on the CPU: downsampling and separable blur over RGBA8 images, every pass
// written to an 8-bit target as the renderer's textures are.
#include <algorithm>
#include <cmath>
#include <memory>

#include "vantu/internal/gpu/replay/replay.h"

namespace vantu::gpu::replay {
namespace {

struct Texels {
  std::int64_t w = 0, h = 0;
  std::vector<std::uint8_t> pix;

  const std::uint8_t* at(std::int64_t x, std::int64_t y) const {
    return &pix[std::size_t((y * w + x) * 4)];
  }
};

std::uint8_t unorm8(float v) { return std::uint8_t(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); }

// downps into a w x h target.
Texels down(const Texels& src, const Pass& p, std::int64_t w, std::int64_t h) {
  Texels out{w, h, std::vector<std::uint8_t>(std::size_t(w * h * 4))};
  for (std::int64_t ty = 0; ty < h; ty++) {
    for (std::int64_t tx = 0; tx < w; tx++) {
      float sum[4] = {0, 0, 0, 0};
      for (std::int64_t y = 0; y < p.Down; y++) {
        for (std::int64_t x = 0; x < p.Down; x++) {
          std::int64_t px = p.Origin[0] + tx * p.Down + x, py = p.Origin[1] + ty * p.Down + y;
          if ((p.Mode & PassClear) != 0 && (px > p.Limit[0] || py > p.Limit[1])) continue;
          px = std::min<std::int64_t>(px, p.Limit[0]) - p.Shift[0];
          py = std::min<std::int64_t>(py, p.Limit[1]) - p.Shift[1];
          if (px < 0 || py < 0 || px >= src.w || py >= src.h)
            continue;  // a load out of range reads 0
          const std::uint8_t* s = src.at(px, py);
          for (int c = 0; c < 4; c++) sum[c] += float(s[c]) / 255;
        }
      }
      for (int c = 0; c < 4; c++) {
        out.pix[std::size_t((ty * w + tx) * 4 + c)] = unorm8(sum[c] / float(p.Down * p.Down));
      }
    }
  }
  return out;
}

// blurps over the whole of src.
Texels blur(const Texels& src, const Pass& p) {
  Texels out{src.w, src.h, std::vector<std::uint8_t>(src.pix.size())};
  for (std::int64_t ty = 0; ty < src.h; ty++) {
    for (std::int64_t tx = 0; tx < src.w; tx++) {
      float sum[4] = {0, 0, 0, 0}, weights = 0;
      for (std::int64_t o = -p.Radius; o <= p.Radius; o++) {
        float w = p.Sigma > 0 ? std::exp(-float(o * o) / (2 * p.Sigma * p.Sigma)) : 1;
        weights += w;
        std::int64_t ax = tx + p.Dir[0] * o, ay = ty + p.Dir[1] * o;
        bool outside = ax < 0 || ay < 0 || ax > p.Limit[0] || ay > p.Limit[1];
        if (outside && (p.Mode & PassClear) != 0) continue;
        ax = std::clamp<std::int64_t>(ax, 0, p.Limit[0]);
        ay = std::clamp<std::int64_t>(ay, 0, p.Limit[1]);
        const std::uint8_t* s = src.at(ax, ay);
        for (int c = 0; c < 4; c++) sum[c] += float(s[c]) / 255 * w;
      }
      for (int c = 0; c < 4; c++) {
        out.pix[std::size_t((ty * src.w + tx) * 4 + c)] = unorm8(sum[c] / weights);
      }
    }
  }
  return out;
}

}  // namespace

std::unique_ptr<scene::Image> BlurImage(const scene::Image& img, const scene::Backdrop& b) {
  auto out = std::make_unique<scene::Image>();
  std::int64_t w = 0, h = 0;
  b.Size(&w, &h);
  if (w <= 0 || h <= 0 || img.W <= 0 || img.H <= 0 ||
      img.Pix.size() < std::size_t(img.W * img.H * 4)) {
    return out;
  }
  Texels src{img.W, img.H, img.Pix};
  Pass d;
  d.Origin = {std::int32_t(b.Area.X0), std::int32_t(b.Area.Y0)};
  d.Limit = {std::int32_t(b.Area.X1 - 1), std::int32_t(b.Area.Y1 - 1)};
  d.Down = std::int32_t(b.Down);
  d.Mode = PassClear;
  Texels t = down(src, d, w, h);
  if (b.Radius > 0) {
    t = blur(t, ImageBlurPass(b, {1, 0}));
    t = blur(t, ImageBlurPass(b, {0, 1}));
  }
  out->W = w;
  out->H = h;
  out->Pix = std::move(t.pix);
  return out;
}

scene::BackdropImage ReadBackdrop(const std::vector<std::uint8_t>& target, std::int64_t width,
                                  std::int64_t height, const scene::Backdrop& b) {
  scene::BackdropImage out;
  static_cast<scene::Backdrop&>(out) = b;
  b.Size(&out.W, &out.H);
  if (out.W <= 0 || out.H <= 0 || b.Area.X0 < 0 || b.Area.Y0 < 0 || b.Area.X1 > width ||
      b.Area.Y1 > height) {
    out.W = out.H = 0;
    return out;
  }
  // The area is read in place of its copy: the copy lies at the area's origin, which the pass
  // shifts away again.
  Texels src{width, height, target};
  Pass d;
  d.Origin = {std::int32_t(b.Area.X0), std::int32_t(b.Area.Y0)};
  d.Limit = {std::int32_t(b.Area.X1 - 1), std::int32_t(b.Area.Y1 - 1)};
  d.Down = std::int32_t(b.Down);
  Texels t = down(src, d, out.W, out.H);
  if (b.Radius > 0) {
    Pass p = ImageBlurPass(b, {1, 0});
    p.Mode = 0;  // a backdrop repeats its edge texels
    t = blur(t, p);
    p.Dir = {0, 1};
    t = blur(t, p);
  }
  out.Pix.resize(t.pix.size());
  for (std::size_t k = 0; k < t.pix.size(); k++) out.Pix[k] = float(t.pix[k]) / 255;
  return out;
}

}  // namespace vantu::gpu::replay
