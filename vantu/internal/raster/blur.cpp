// Blurred images: before the operations of a draw are drawn, every blurred image operation that
// touches the area gets a small pre-blurred copy of the part of its image it shows (box-averaged
// down by 1, 2, 4 or 8, then a separable Gaussian), which the ordinary image paths scale back up.
#include <algorithm>
#include <cmath>

#include "vantu/internal/raster/raster_internal.h"

namespace vantu::raster {
namespace {

constexpr std::int64_t kTapsPerWorker = 65536;

// One pass over one line; pixels beyond the line's ends count as transparent.
void blurLine(float* dst, const float* src, const std::vector<float>& w, float total,
              std::int64_t step, std::int64_t offset, std::int64_t length) {
  const std::int64_t R = std::int64_t(w.size()) - 1;
  for (std::int64_t i = 0; i < length; i++) {
    const std::int64_t x = offset + step * i;
    float sum[4];
    for (int c = 0; c < 4; c++) sum[c] = w[0] * src[x + c];
    if (i < R || i + R >= length) {
      for (std::int64_t k = 1; k <= R; k++) {
        const float wk = w[std::size_t(k)];
        if (i - k >= 0) {
          for (int c = 0; c < 4; c++) sum[c] += wk * src[x - k * step + c];
        }
        if (i + k < length) {
          for (int c = 0; c < 4; c++) sum[c] += wk * src[x + k * step + c];
        }
      }
    } else {
      for (std::int64_t k = 1; k <= R; k++) {
        const float wk = w[std::size_t(k)];
        for (int c = 0; c < 4; c++) sum[c] += wk * (src[x - k * step + c] + src[x + k * step + c]);
      }
    }
    for (int c = 0; c < 4; c++) dst[x + c] = q8(sum[c] / total);
  }
}

// One separable pass over many lines, on the team when the taps reach two workers' share. It runs
// before the bands start, so the team is free.
void blurLines(float* dst, const float* src, const std::vector<float>& w, float total,
               std::int64_t step, std::int64_t stride, std::int64_t length, std::int64_t lines,
               Team* team, int procs) {
  const std::int64_t taps = 2 * std::int64_t(w.size()) - 1;
  const std::int64_t workers =
      std::min<std::int64_t>({length * lines * taps / kTapsPerWorker, procs, 8});
  if (workers <= 1 || !team) {
    for (std::int64_t k = 0; k < lines; k++) blurLine(dst, src, w, total, step, k * stride, length);
    return;
  }
  team->Run(int(workers), lines, [&](int, std::int64_t k) {
    blurLine(dst, src, w, total, step, k * stride, length);
  });
}

}  // namespace

std::unique_ptr<BlurredImage> BlurImage(const scene::Image& img, const scene::Rect& src,
                                        float blur, Team* team, int procs) {
  const scene::Backdrop b = scene::ImageBlur(img, src, blur);
  std::int64_t w, h;
  b.Size(&w, &h);
  auto out = std::make_unique<BlurredImage>();
  out->img = std::make_unique<scene::Image>();
  out->src = b.ImageSrc(src.X, src.Y, src.W, src.H);
  if (w <= 0 || h <= 0 || img.W <= 0 || img.H <= 0 ||
      img.Pix.size() < std::size_t(img.W * img.H * 4)) {
    return out;
  }
  const std::size_t n = std::size_t(w * h * 4);
  std::vector<float> A(n), B;
  const std::int64_t down = b.Down;
  const float inv = 1.0f / float(down * down);
  for (std::int64_t i = 0; i < h; i++) {
    for (std::int64_t j = 0; j < w; j++) {
      float sum[4] = {0, 0, 0, 0};
      for (std::int64_t k = 0; k < down; k++) {
        const std::int64_t y = b.Area.Y0 + down * i + k;
        if (y >= b.Area.Y1) break;
        for (std::int64_t l = 0; l < down; l++) {
          const std::int64_t x = b.Area.X0 + down * j + l;
          if (x >= b.Area.X1) break;
          const std::uint8_t* p = img.Pix.data() + (y * img.W + x) * 4;
          for (int c = 0; c < 4; c++) sum[c] += float(p[c]) / 255;
        }
      }
      float* o = A.data() + (i * w + j) * 4;
      for (int c = 0; c < 4; c++) o[c] = q8(sum[c] * inv);
    }
  }
  if (b.Radius > 0) {
    std::vector<float> weights(std::size_t(b.Radius + 1));
    float total = 0;
    for (std::int64_t k = 0; k <= b.Radius; k++) {
      weights[std::size_t(k)] = scene::BlurWeight(float(k), b.Sigma);
      total += k == 0 ? weights[0] : 2 * weights[std::size_t(k)];
    }
    B.resize(n);
    blurLines(B.data(), A.data(), weights, total, 4, w * 4, w, h, team, procs);
    blurLines(A.data(), B.data(), weights, total, w * 4, 4, h, w, team, procs);
  }
  out->img->W = w, out->img->H = h;
  out->img->Pix.resize(n);
  for (std::size_t i = 0; i < n; i++) out->img->Pix[i] = to8(A[i]);
  return out;
}

void Drawer::blurImages(const scene::Scene& s, const IRect& area,
                        const std::vector<IRect>& bounds) {
  blurred.clear();
  if (area.Empty()) return;
  for (std::size_t i = 0; i < s.Ops.size() && i < bounds.size(); i++) {
    const scene::Op& op = s.Ops[i];
    if (op.Kind != scene::KindImage || !(op.Blur > 0) || !std::isfinite(op.Blur)) continue;
    const scene::Image* img = op.Image;
    if (!img || img->W == 0 || img->H == 0) continue;
    if (bounds[i].Empty() || !bounds[i].Overlaps(area)) continue;
    if (img->Surface && img->Surface->Format == scene::SurfaceFormat::NV12) continue;
    if (blurred.empty()) blurred.resize(s.Ops.size());
    blurred[i] = BlurImage(*img, op.Src, op.Blur, &teamOf(), procCount());
  }
}

}  // namespace vantu::raster
