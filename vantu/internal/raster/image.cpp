// Untransformed glyph runs and images, the image samplers shared with the transformed routines,
// and the row kernels of glyph masks and unscaled image copies.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "vantu/internal/raster/raster_internal.h"
#include "vantu/internal/scene/text.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vantu::raster {
namespace {

std::uint8_t div255(unsigned v) { return std::uint8_t((v + ((v + 128) >> 8) + 128) >> 8); }

// A source rectangle with negative sizes turned into the same area with positive ones.
scene::Rect unflipped(scene::Rect r) {
  if (r.W < 0) r.X += r.W, r.W = -r.W;
  if (r.H < 0) r.Y += r.H, r.H = -r.H;
  return r;
}

std::int64_t clampI(std::int64_t v, std::int64_t lo, std::int64_t hi) {
  return std::max(lo, std::min(hi, v));
}

void mixMaskPortable(std::uint8_t* dst, const std::uint8_t* cov, std::int64_t n,
                     const std::uint8_t c[4]) {
  for (std::int64_t i = 0; i < n; i++, dst += 4) {
    const unsigned F = cov[i];
    if (F == 0) continue;
    const unsigned G = 255 - F;
    for (int k = 0; k < 3; k++) dst[k] = div255(c[k] * F + dst[k] * G);
    dst[3] = std::uint8_t(std::min(255u, F + div255(G * dst[3])));
  }
}

void copyImagePortable(std::uint8_t* dst, const std::uint8_t* src, std::int64_t n) {
  for (std::int64_t i = 0; i < n; i++, dst += 4, src += 4) {
    if (src[3] == 0) continue;
    if (src[3] == 255) {
      dst[0] = src[2], dst[1] = src[1], dst[2] = src[0], dst[3] = 255;
      continue;
    }
    Blend(dst, 1,
          {float(src[0]) / 255, float(src[1]) / 255, float(src[2]) / 255, float(src[3]) / 255});
  }
}

#if defined(__SSE2__)
__m128i div255x8(__m128i v) {
  const __m128i c128 = _mm_set1_epi16(128);
  return _mm_srli_epi16(
      _mm_add_epi16(_mm_add_epi16(v, _mm_srli_epi16(_mm_add_epi16(v, c128), 8)), c128), 8);
}

// The same formula on four pixels at once: a coverage of 0 gives the pixel back unchanged and the
// alpha lane, whose colour byte is 255, comes out as F + div255(G * alpha).
void mixMaskSSE2(std::uint8_t* dst, const std::uint8_t* cov, std::int64_t n,
                 const std::uint8_t c[4]) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i all = _mm_set1_epi16(255);
  std::uint32_t c32;
  std::memcpy(&c32, c, 4);
  const __m128i col = _mm_unpacklo_epi8(_mm_set1_epi32(int(c32)), zero);
  std::int64_t i = 0;
  for (; i + 4 <= n; i += 4, dst += 16) {
    std::uint32_t f32;
    std::memcpy(&f32, cov + i, 4);
    if (f32 == 0) continue;
    __m128i f = _mm_cvtsi32_si128(int(f32));
    f = _mm_unpacklo_epi8(f, f);
    f = _mm_unpacklo_epi16(f, f);
    const __m128i flo = _mm_unpacklo_epi8(f, zero), fhi = _mm_unpackhi_epi8(f, zero);
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst));
    const __m128i dlo = _mm_unpacklo_epi8(d, zero), dhi = _mm_unpackhi_epi8(d, zero);
    const __m128i lo = div255x8(_mm_add_epi16(_mm_mullo_epi16(col, flo),
                                              _mm_mullo_epi16(dlo, _mm_sub_epi16(all, flo))));
    const __m128i hi = div255x8(_mm_add_epi16(_mm_mullo_epi16(col, fhi),
                                              _mm_mullo_epi16(dhi, _mm_sub_epi16(all, fhi))));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(lo, hi));
  }
  mixMaskPortable(dst, cov + i, n - i, c);
}

// Four pixels at a time: all opaque are stored with red and blue exchanged, all transparent are
// skipped, anything else goes pixel by pixel.
void copyImageSSE2(std::uint8_t* dst, const std::uint8_t* src, std::int64_t n) {
  const __m128i alpha = _mm_set1_epi32(int(0xff000000u));
  const __m128i green = _mm_set1_epi32(0x0000ff00);
  const __m128i low = _mm_set1_epi32(0xff);
  std::int64_t i = 0;
  for (; i + 4 <= n; i += 4, dst += 16, src += 16) {
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    const __m128i a = _mm_and_si128(s, alpha);
    const int opaque = _mm_movemask_epi8(_mm_cmpeq_epi32(a, alpha));
    if (opaque == 0xffff) {
      const __m128i swapped = _mm_or_si128(
          _mm_or_si128(_mm_and_si128(s, _mm_or_si128(alpha, green)),
                       _mm_and_si128(_mm_srli_epi32(s, 16), low)),
          _mm_slli_epi32(_mm_and_si128(s, low), 16));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), swapped);
      continue;
    }
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(a, _mm_setzero_si128())) == 0xffff) continue;
    copyImagePortable(dst, src, 4);
  }
  copyImagePortable(dst, src, n - i);
}
#endif

// One bilinear tap of a video plane.
float planeSample(const scene::Plane& p, std::int64_t w, std::int64_t h, std::int64_t bpp,
                  std::int64_t idx, float u, float v, const scene::Rect& src) {
  float x = std::min(std::max(u - 0.5f, src.X), src.X + src.W - 1);
  float y = std::min(std::max(v - 0.5f, src.Y), src.Y + src.H - 1);
  const float fx0 = std::floor(x), fy0 = std::floor(y);
  const float fx = x - fx0, fy = y - fy0;
  // Far-off taps are clamped anyway; bounding them first keeps x0 + 1 from overflowing.
  const std::int64_t x0 = base::SaturatedInt<std::int64_t>(std::clamp(fx0, -1e9f, 1e9f));
  const std::int64_t y0 = base::SaturatedInt<std::int64_t>(std::clamp(fy0, -1e9f, 1e9f));
  const std::size_t size = p.Pix.size();
  auto texel = [&](std::int64_t i, std::int64_t j) -> float {
    i = std::max<std::int64_t>(0, std::min(w - 1, i));
    j = std::max<std::int64_t>(0, std::min(h - 1, j));
    const std::int64_t at = j * p.Stride + i * bpp + idx;
    // A plane shorter than its size and stride say reads as zero rather than past its end.
    if (at < 0 || std::size_t(at) >= size) return 0;
    return float(p.Pix[std::size_t(at)]);
  };
  const float t = (texel(x0 + 1, y0 + 1) * fx + texel(x0, y0 + 1) * (1 - fx)) * fy +
                  (texel(x0 + 1, y0) * fx + texel(x0, y0) * (1 - fx)) * (1 - fy);
  return t / 255;
}

}  // namespace

void MixMaskRow(std::uint8_t* dst, const std::uint8_t* cov, std::int64_t n,
                const std::uint8_t colour[4]) {
#if defined(__SSE2__)
  if (!PortableKernels()) return mixMaskSSE2(dst, cov, n, colour);
#endif
  mixMaskPortable(dst, cov, n, colour);
}

void CopyImageRow(std::uint8_t* dst, const std::uint8_t* src, std::int64_t n) {
#if defined(__SSE2__)
  if (!PortableKernels()) return copyImageSSE2(dst, src, n);
#endif
  copyImagePortable(dst, src, n);
}

float OpacityOf(const scene::Op& op) { return op.Opacity == 0 ? 1.0f : op.Opacity; }

Color4 Unpremul(const Color4& c) {
  if (!(c[3] > 0)) return {0, 0, 0, 0};
  return {c[0] / c[3], c[1] / c[3], c[2] / c[3], c[3]};
}

ImageTaps::ImageTaps(const scene::Image& image, const scene::Rect& src) : img(&image) {
  ok = img->W > 0 && img->H > 0 && img->Pix.size() >= std::size_t(img->W * img->H * 4);
  if (!ok) return;
  // The source rectangle limits the taps; the image's own edges bound them in any case, so a
  // rectangle reaching outside the image never reads outside its pixels.
  lowX = clampI(base::SaturatedInt<std::int64_t>(std::trunc(src.X)), 0, img->W - 1);
  highX = clampI(std::min(img->W - 1, ceilI(src.X + src.W) - 1), lowX, img->W - 1);
  lowY = clampI(base::SaturatedInt<std::int64_t>(std::trunc(src.Y)), 0, img->H - 1);
  highY = clampI(std::min(img->H - 1, ceilI(src.Y + src.H) - 1), lowY, img->H - 1);
}

namespace {

// floor(v) as an integer for v within +-1e9 (exact: the integer part of such a float is exact),
// and a flag for everything else.
bool floorSmall(float v, std::int64_t* out) {
  if (!(v >= -1e9f && v <= 1e9f)) return false;
  std::int64_t i = std::int64_t(v);
  if (float(i) > v) i--;
  *out = i;
  return true;
}

}  // namespace

Color4 ImageTaps::at(float u, float v) const {
  if (!ok) return {0, 0, 0, 0};
  const float x = u - 0.5f, y = v - 0.5f;
  std::int64_t x0, y0;
  float fx, fy;
  // The floor of a float is a float, so x - x0 is exactly x - floor(x).
  if (floorSmall(x, &x0)) {
    fx = x - float(x0);
  } else {
    fx = x - std::floor(x);
    x0 = base::SaturatedInt<std::int64_t>(std::clamp(std::floor(x), -1e9f, 1e9f));
  }
  if (floorSmall(y, &y0)) {
    fy = y - float(y0);
  } else {
    fy = y - std::floor(y);
    y0 = base::SaturatedInt<std::int64_t>(std::clamp(std::floor(y), -1e9f, 1e9f));
  }
  const std::int64_t c0 = clampI(x0, lowX, highX), c1 = clampI(x0 + 1, lowX, highX);
  const std::int64_t r0 = clampI(y0, lowY, highY), r1 = clampI(y0 + 1, lowY, highY);
  const std::uint8_t* p = img->Pix.data();
  const std::uint8_t* p00 = p + (r0 * img->W + c0) * 4;
  const std::uint8_t* p01 = p + (r0 * img->W + c1) * 4;
  const std::uint8_t* p10 = p + (r1 * img->W + c0) * 4;
  const std::uint8_t* p11 = p + (r1 * img->W + c1) * 4;
  Color4 out;
  for (int k = 0; k < 4; k++) {
    out[std::size_t(k)] = ((float(p11[k]) * fx + float(p10[k]) * (1 - fx)) * fy +
                           (float(p01[k]) * fx + float(p00[k]) * (1 - fx)) * (1 - fy)) /
                          255;
  }
  return out;
}

Color4 Sample(const scene::Image& img, float u, float v, const scene::Rect& src) {
  return ImageTaps(img, src).at(u, v);
}

Color4 SampleNV12(const scene::Image& img, const scene::Surface& sf, float u, float v,
                  const scene::Rect& src) {
  const float luma = planeSample(sf.Planes[0], img.W, img.H, 1, 0, u, v, src);
  const scene::Rect half{src.X / 2, src.Y / 2, src.W / 2, src.H / 2};
  const std::int64_t cw = (img.W + 1) / 2, ch = (img.H + 1) / 2;
  const float cb = planeSample(sf.Planes[1], cw, ch, 2, 0, u / 2, v / 2, half);
  const float cr = planeSample(sf.Planes[1], cw, ch, 2, 1, u / 2, v / 2, half);
  std::array<float, 3> rgb = scene::YUVToRGB(sf.Matrix, luma, cb, cr);
  return {rgb[0], rgb[1], rgb[2], 1};
}

OpSampler::OpSampler(const scene::Op& o)
    : op(&o), src(unflipped(o.Src)), taps(*o.Image, src) {
  const scene::Image& img = *o.Image;
  video = img.Surface && img.Surface->Format == scene::SurfaceFormat::NV12 &&
          !img.Surface->Planes[1].Pix.empty();
  const scene::Color t = o.Color;
  tinted = t.R != 0 || t.G != 0 || t.B != 0 || t.A != 0;
  const float a = float(t.A) / 255;
  tint = {float(t.R) / 255 * a, float(t.G) / 255 * a, float(t.B) / 255 * a, a};
}

Color4 OpSampler::at(float u, float v, float kx, float ky) const {
  if (op->Pixelated) {
    auto sharpen = [](float t, float k) {
      const float f = std::floor(t - 0.5f);
      const float s = std::min(std::max(k, 0.00001f), 1.0f);
      return f + 0.5f + clamp01((t - 0.5f - f - 0.5f) / s + 0.5f);
    };
    u = sharpen(u, kx);
    v = sharpen(v, ky);
  }
  Color4 c = video ? SampleNV12(*op->Image, *op->Image->Surface, u, v, src) : taps.at(u, v);
  if (op->Grayscale) {
    const float l = 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2];
    c[0] = c[1] = c[2] = l;
  }
  if (tinted) {
    c[0] *= tint[0];
    c[1] *= tint[1];
    c[2] *= tint[2];
    c[3] *= tint[3];
  }
  return c;
}

Color4 SampleOp(const scene::Op& op, float u, float v, float kx, float ky) {
  return OpSampler(op).at(u, v, kx, ky);
}

void Worker::glyphs(const scene::Op& op) {
  const scene::Scene& s = *s_;
  const bool painted = op.Paint != scene::PaintSolid && op.Paint != scene::PaintStripes;
  Painter P;
  if (painted) P = NewPainter(op, s.Stops, OpacityOf(op));
  const scene::TextParams& text = s.Text;
  const bool gamma = text.GammaRatios[0] != 0 || text.GammaRatios[1] != 0 ||
                     text.GammaRatios[2] != 0 || text.GammaRatios[3] != 0;
  const std::int64_t end = std::min<std::int64_t>(op.End, std::int64_t(s.Glyphs.size()));
  for (std::int64_t gi = std::max<std::int32_t>(op.Start, 0); gi < end; gi++) {
    const scene::Glyph& g = s.Glyphs[std::size_t(gi)];
    const scene::Atlas* atlas = (g.Colored || g.Subpixel) ? s.ColorAtlas.get() : s.MaskAtlas.get();
    if (!atlas || !std::isfinite(g.X) || !std::isfinite(g.Y)) continue;
    const std::int64_t gx = roundI(g.X), gy = roundI(g.Y);
    // The glyph's cell must lie inside its atlas: a cell reaching past it is left out.
    const std::int64_t bpp = atlas->BPP();
    if (std::int64_t(g.U) + g.UW > atlas->W() || std::int64_t(g.V) + g.VH > atlas->H() ||
        bpp < (g.Colored || g.Subpixel ? 4 : 1)) {
      continue;
    }
    const std::int64_t cx0 = std::max(x0_, gx), cx1 = std::min(x1_, gx + g.UW);
    const std::int64_t cy0 = std::max(y0_, gy), cy1 = std::min(y1_, gy + g.VH);
    if (cx0 >= cx1 || cy0 >= cy1) continue;
    const float k = g.Subpixel ? text.SubpixelContrast : text.Contrast;
    const float thin = g.Thin ? 0.5f : 0.0f;
    const bool correct = !(k == 0 && thin == 0 && !gamma);
    if (!g.Colored && !g.Subpixel && !painted && !correct && g.Color.A == 255) {
      maskOpaque(*atlas, gx, gy, cx0, cx1, cy0, cy1, g);
      continue;
    }
    const Color4 C = Premul(g.Color, 1);
    const std::uint8_t* pix = atlas->Pix().data();
    for (std::int64_t y = cy0; y < cy1; y++) {
      std::int64_t cs0, cs1;
      clipSolid(y, &cs0, &cs1);
      const std::int64_t trow = ((y + g.V - gy) * atlas->W() + g.U - gx) * bpp;
      for (std::int64_t x = cx0; x < cx1; x++) {
        const float c = in(x, cs0, cs1) ? 1.0f : clipCoverage(x, y);
        if (c == 0) continue;
        const std::uint8_t* t = pix + trow + x * bpp;
        const float px = float(x) + 0.5f, py = float(y) + 0.5f;
        if (g.Colored) {
          const float a = C[3];
          Blend(pixel(x, y), c,
                {float(t[0]) / 255 * a, float(t[1]) / 255 * a, float(t[2]) / 255 * a,
                 float(t[3]) / 255 * a});
        } else if (g.Subpixel) {
          if (t[0] == 0 && t[1] == 0 && t[2] == 0) continue;
          const Color4 col = painted ? P.at(px, py) : C;
          const Color4 st = Unpremul(col);
          std::array<float, 3> cov{float(t[0]) / 255, float(t[1]) / 255, float(t[2]) / 255};
          if (correct) {
            cov = scene::SubpixelCoverage(cov, k, thin, {st[0], st[1], st[2]}, text.GammaRatios);
          }
          BlendSubpixel(pixel(x, y), col[3] * c, {st[0], st[1], st[2]}, cov);
        } else {
          if (t[0] == 0) continue;
          float m = float(t[0]) / 255;
          const Color4 col = painted ? P.at(px, py) : C;
          if (correct) {
            const Color4 st = Unpremul(col);
            m = scene::TextCoverage(m, k, thin, {st[0], st[1], st[2]}, text.GammaRatios);
          }
          Blend(pixel(x, y), c * m, col);
        }
      }
    }
  }
}

void Worker::maskOpaque(const scene::Atlas& a, std::int64_t gx, std::int64_t gy, std::int64_t cx0,
                        std::int64_t cx1, std::int64_t cy0, std::int64_t cy1,
                        const scene::Glyph& g) {
  const std::uint8_t colour[4] = {g.Color.B, g.Color.G, g.Color.R, 255};
  const Color4 C = Premul(g.Color, 1);
  for (std::int64_t y = cy0; y < cy1; y++) {
    std::int64_t cs0, cs1;
    clipSolid(y, &cs0, &cs1);
    // Texel of column x: row[x - gx].
    const std::uint8_t* row = a.Pix().data() + (y + g.V - gy) * a.W() + g.U;
    const std::int64_t s0 = std::max(cs0, cx0), s1 = std::min(cs1, cx1);
    if (s0 < s1) MixMaskRow(pixel(s0, y), row + (s0 - gx), s1 - s0, colour);
    for (std::int64_t x = cx0; x < cx1; x++) {
      if (s0 < s1 && x == s0) {
        x = s1 - 1;
        continue;
      }
      const std::uint8_t F = row[x - gx];
      if (F == 0) continue;
      const float c = clipCoverage(x, y);
      if (c > 0) Blend(pixel(x, y), c * float(F) / 255, C);
    }
  }
}

void Worker::image(const scene::Op& op) {
  const scene::Image* img = op.Image;
  if (!img || img->W <= 0 || img->H <= 0 || op.Rect.Empty() || !(std::fabs(op.Src.W) > 0) ||
      !(std::fabs(op.Src.H) > 0) || !std::isfinite(op.Src.X) || !std::isfinite(op.Src.Y) ||
      !std::isfinite(op.Src.W) || !std::isfinite(op.Src.H)) {
    return;
  }
  // Dropped pixels were restored on the drawing thread before the bands started (Restore is not
  // safe to call from two bands at once); still none means nothing to draw.
  const bool video = img->Surface && img->Surface->Format == scene::SurfaceFormat::NV12 &&
                     !img->Surface->Planes[1].Pix.empty();
  if (img->Pix.empty() && !video) return;
  const float o = OpacityOf(op);
  if (imagePixels(op, o)) return;
  const scene::Rect& r = op.Rect;
  const Shape S = ShapeOf(r, op.Radii, op.Continuous);
  const bool rounded = HasRadii(S.radii);
  const float sx = op.Src.W / r.W, sy = op.Src.H / r.H;
  const OpSampler sampler(op);
  std::int64_t cx0, cy0, cx1, cy1;
  pixelBounds(r, &cx0, &cy0, &cx1, &cy1);
  for (std::int64_t y = cy0; y < cy1; y++) {
    std::int64_t cs0, cs1, s0 = 0, s1 = 0;
    clipSolid(y, &cs0, &cs1);
    if (rounded) SolidSpan(S, float(y), float(y) + 1, &s0, &s1);
    const float py = float(y) + 0.5f;
    for (std::int64_t x = cx0; x < cx1; x++) {
      const float px = float(x) + 0.5f;
      float a = rounded && in(x, s0, s1) ? o : Coverage(S, px, py) * o;
      if (!in(x, cs0, cs1)) a *= clipCoverage(x, y);
      if (!(a > 0)) continue;
      const Color4 c = sampler.at(sx * (px - r.X) + op.Src.X, (py - r.Y) * sy + op.Src.Y,
                                  std::fabs(sx), std::fabs(sy));
      Blend(pixel(x, y), a, c);
    }
  }
}

bool Worker::imagePixels(const scene::Op& op, float opacity) {
  const scene::Image& img = *op.Image;
  if (img.Surface || op.Grayscale || op.Pixelated) return false;
  const scene::Color t = op.Color;
  if (t.R != 0 || t.G != 0 || t.B != 0 || t.A != 0) return false;
  if (op.Radii[0] != 0 || op.Radii[1] != 0 || op.Radii[2] != 0 || op.Radii[3] != 0) return false;
  const scene::Rect &s = op.Src, &r = op.Rect;
  if (!(s.W == r.W && s.H == r.H && s.W > 0 && s.H > 0)) return false;
  if (!(s.X >= 0 && s.Y >= 0 && s.X + s.W <= float(img.W) && s.Y + s.H <= float(img.H))) {
    return false;
  }
  if (img.Pix.size() < std::size_t(img.W * img.H * 4)) return false;
  constexpr float kLimit = 4194304;
  for (float v : {r.X, r.Y, r.W, r.H, s.X, s.Y, s.X + s.W, s.Y + s.H}) {
    if (!(v > -kLimit && v < kLimit) || v != std::floor(v)) return false;
  }
  std::int64_t cx0, cy0, cx1, cy1;
  pixelBounds(r, &cx0, &cy0, &cx1, &cy1);
  if (cx0 >= cx1 || cy0 >= cy1) return true;
  const std::int64_t dx = std::int64_t(s.X) - std::int64_t(r.X);
  const std::int64_t dy = std::int64_t(s.Y) - std::int64_t(r.Y);
  for (std::int64_t y = cy0; y < cy1; y++) {
    const std::uint8_t* srow = img.Pix.data() + ((y + dy) * img.W + dx) * 4;
    std::int64_t cs0, cs1;
    clipSolid(y, &cs0, &cs1);
    std::int64_t s0 = std::max(cs0, cx0), s1 = std::min(cs1, cx1);
    if (s0 >= s1) s0 = s1 = cx1;
    if (opacity == 1 && s0 < s1) CopyImageRow(pixel(s0, y), srow + s0 * 4, s1 - s0);
    for (std::int64_t x = cx0; x < cx1; x++) {
      const bool solid = in(x, s0, s1);
      if (solid && opacity == 1) {
        x = s1 - 1;
        continue;
      }
      const std::uint8_t* p = srow + x * 4;
      if (p[3] == 0) continue;
      const float k = solid ? opacity : clipCoverage(x, y) * opacity;
      if (!(k > 0)) continue;
      std::uint8_t* d = pixel(x, y);
      if (p[3] == 255 && k == 1) {
        d[0] = p[2], d[1] = p[1], d[2] = p[0], d[3] = 255;
        continue;
      }
      Blend(d, k,
            {float(p[0]) / 255, float(p[1]) / 255, float(p[2]) / 255, float(p[3]) / 255});
    }
  }
  return true;
}

}  // namespace vantu::raster
