// Custom effects in software: the backdrop reader (box down-sampling and a separable Gaussian of
// the pixels drawn so far) and the drawing of effect rectangles and of text filled by an effect.
#include <algorithm>
#include <cmath>

#include "vantu/internal/raster/raster_internal.h"
#include "vantu/internal/scene/text.h"

namespace vantu::raster {
namespace {

constexpr std::int64_t kLineWork = 65536;

// Runs fn for every line, on the team when lines x work reach two workers' share.
template <typename F>
void runLines(Team& team, int procs, std::int64_t lines, std::int64_t work, const F& fn) {
  const std::int64_t workers = std::min<std::int64_t>({lines * work / kLineWork, procs, 8});
  if (workers > 1) {
    team.Run(int(workers), lines, [&](int, std::int64_t k) { fn(k); });
    return;
  }
  for (std::int64_t k = 0; k < lines; k++) fn(k);
}

}  // namespace

void BackdropReader::read(const Image& image, const scene::Backdrop& b, Team& team, int procs) {
  static_cast<scene::Backdrop&>(img) = b;
  img.Transform = scene::Affine{};
  b.Size(&img.W, &img.H);
  img.W = std::max<std::int64_t>(img.W, 0), img.H = std::max<std::int64_t>(img.H, 0);
  const std::size_t n = std::size_t(img.W * img.H * 4);
  img.Pix.resize(n);
  tmp.resize(n);
  if (n == 0) return;
  dst = &image;
  runLines(team, procs, img.H, b.Down * b.Down * img.W, [&](std::int64_t k) { average(k); });
  if (b.Radius <= 0) return;
  weights.resize(std::size_t(b.Radius + 1));
  for (std::int64_t k = 0; k <= b.Radius; k++) {
    weights[std::size_t(k)] = scene::BlurWeight(float(k), b.Sigma);
  }
  const std::int64_t taps = 2 * b.Radius + 1;
  runLines(team, procs, img.H, taps * img.W,
           [&](std::int64_t k) { blur(tmp, img.Pix, 4, img.W * 4, img.W, k); });
  runLines(team, procs, img.W, taps * img.H,
           [&](std::int64_t k) { blur(img.Pix, tmp, img.W * 4, 4, img.H, k); });
}

void BackdropReader::average(std::int64_t k) {
  const IRect& a = img.Area;
  const std::int64_t down = img.Down;
  const float inv = 1.0f / float(down * down);
  for (std::int64_t i = 0; i < img.W; i++) {
    float sum[4] = {0, 0, 0, 0};
    for (std::int64_t j = 0; j < down; j++) {
      const std::int64_t y = std::min(a.Y1 - 1, a.Y0 + down * k + j);
      for (std::int64_t l = 0; l < down; l++) {
        const std::int64_t x = std::min(a.X1 - 1, a.X0 + down * i + l);
        const std::uint8_t* p = dst->Pix + y * dst->Stride + x * 4;
        sum[0] += float(p[2]) / 255, sum[1] += float(p[1]) / 255, sum[2] += float(p[0]) / 255;
        sum[3] += float(p[3]) / 255;
      }
    }
    float* out = img.Pix.data() + (k * img.W + i) * 4;
    for (int c = 0; c < 4; c++) out[c] = q8(sum[c] * inv);
  }
}

void BackdropReader::blur(std::vector<float>& out, const std::vector<float>& src,
                          std::int64_t step, std::int64_t stride, std::int64_t length,
                          std::int64_t line) const {
  const std::int64_t R = std::int64_t(weights.size()) - 1;
  float total = weights[0];
  for (std::int64_t r = 1; r <= R; r++) total += 2 * weights[std::size_t(r)];
  const float* s = src.data() + line * stride;
  for (std::int64_t i = 0; i < length; i++) {
    float sum[4];
    const float* c = s + i * step;
    for (int ch = 0; ch < 4; ch++) sum[ch] = weights[0] * c[ch];
    for (std::int64_t r = 1; r <= R; r++) {
      const float* lo = s + std::max<std::int64_t>(i - r, 0) * step;
      const float* hi = s + std::min(i + r, length - 1) * step;
      const float w = weights[std::size_t(r)];
      for (int ch = 0; ch < 4; ch++) sum[ch] += w * (lo[ch] + hi[ch]);
    }
    float* o = out.data() + line * stride + i * step;
    for (int ch = 0; ch < 4; ch++) o[ch] = q8(sum[ch] / total);
  }
}

void Worker::effect(const scene::Op& op, scene::EffectPixels* px, const scene::BackdropImage* bd) {
  if (op.Rect.Empty()) return;
  const float opacity = OpacityOf(op);
  const Shape S = ShapeOf(op.Rect, op.Radii, op.Continuous);
  const bool rounded = HasRadii(S.radii);
  std::int64_t cx0, cy0, cx1, cy1;
  pixelBounds(op.Rect, &cx0, &cy0, &cx1, &cy1);
  for (std::int64_t i = cy0; i < cy1; i++) {
    std::int64_t c0, c1, s0, s1;
    clipSolid(i, &c0, &c1);
    SolidSpan(S, float(i), float(i) + 1, &s0, &s1);
    for (std::int64_t j = cx0; j < cx1; j++) {
      const float x = float(j) + 0.5f, y = float(i) + 0.5f;
      float k = rounded && in(j, s0, s1) ? opacity : Coverage(S, x, y) * opacity;
      if (!in(j, c0, c1)) k *= clipCoverage(j, i);
      if (!(k > 0)) continue;
      const Color4 c = px->Color(x, y, bd);
      std::uint8_t* d = pixel(j, i);
      if (k >= 1 && c[3] >= 1) {
        d[0] = to8(c[2]), d[1] = to8(c[1]), d[2] = to8(c[0]), d[3] = 255;
      } else {
        Blend(d, k, c);
      }
    }
  }
}

void Worker::maskedEffect(const scene::Op& op, const scene::EffectOp& e, scene::EffectPixels* px) {
  const scene::Scene& s = *s_;
  const scene::Atlas* atlas = s.MaskAtlas.get();
  if (!atlas || atlas->BPP() < 1) return;
  const float opacity = OpacityOf(op);
  const scene::TextParams& text = s.Text;
  const std::int64_t end = std::min<std::int64_t>(e.Glyphs[1], std::int64_t(s.Glyphs.size()));
  for (std::int64_t gi = std::max<std::int32_t>(e.Glyphs[0], 0); gi < end; gi++) {
    const scene::Glyph& g = s.Glyphs[std::size_t(gi)];
    if (g.Colored || g.Subpixel || !std::isfinite(g.X) || !std::isfinite(g.Y)) continue;
    const float thin = g.Thin ? 0.5f : 0.0f;
    const std::int64_t gx = roundI(g.X), gy = roundI(g.Y);
    auto paint = [&](std::int64_t j, std::int64_t i, float a, float k, const Color4& c) {
      const Color4 st = Unpremul(c);
      const float t =
          scene::TextCoverage(a, text.Contrast, thin, {st[0], st[1], st[2]}, text.GammaRatios);
      Blend(pixel(j, i), t * k, c);
    };
    const scene::Affine M = op.Transform.Mul(g.Transform);
    if (M.Set) {
      scene::Affine I;
      if (!M.Inverse(&I)) continue;
      const scene::Rect q{float(gx), float(gy), float(g.UW), float(g.VH)};
      const Shape Q = NewShape(q, {});
      std::int64_t cx0, cy0, cx1, cy1;
      pixelBounds(M.Bounds(q.X, q.Y, q.W, q.H), &cx0, &cy0, &cx1, &cy1);
      for (std::int64_t i = cy0; i < cy1; i++) {
        for (std::int64_t j = cx0; j < cx1; j++) {
          const float x = float(j) + 0.5f, y = float(i) + 0.5f;
          const float k = TransformedCoverage(Q, M, x, y, I) * clipCoverage(j, i) * opacity;
          if (!(k > 0)) continue;
          float p0, p1;
          I.Point(x, y, &p0, &p1);
          const float a = AtlasSample(*atlas, g.U, g.V, g.UW, g.VH, p0 + float(g.U) - q.X,
                                      p1 + float(g.V) - q.Y)[0];
          paint(j, i, a, k, px->Color(p0, p1, nullptr));
        }
      }
      continue;
    }
    if (std::int64_t(g.U) + g.UW > atlas->W() || std::int64_t(g.V) + g.VH > atlas->H()) continue;
    const std::int64_t cx0 = std::max(x0_, gx), cx1 = std::min(x1_, gx + g.UW);
    const std::int64_t cy0 = std::max(y0_, gy), cy1 = std::min(y1_, gy + g.VH);
    for (std::int64_t i = cy0; i < cy1; i++) {
      std::int64_t c0, c1;
      clipSolid(i, &c0, &c1);
      const std::uint8_t* row = atlas->Pix().data() + ((i + g.V - gy) * atlas->W() + g.U) * atlas->BPP();
      for (std::int64_t j = cx0; j < cx1; j++) {
        const std::uint8_t m = row[(j - gx) * atlas->BPP()];
        if (m == 0) continue;
        const float k = in(j, c0, c1) ? opacity : clipCoverage(j, i) * opacity;
        if (!(k > 0)) continue;
        paint(j, i, float(m) / 255, k, px->Color(float(j) + 0.5f, float(i) + 0.5f, nullptr));
      }
    }
  }
}

}  // namespace vantu::raster
