// Paints, the border paint and dashes, and the blending kernels.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>

#include "vantu/internal/fmath/fmath.h"
#include "vantu/internal/raster/raster_internal.h"
#include "vantu/internal/scene/text.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vantu::raster {
namespace {

std::atomic<bool> portableKernels{false};

// toSRGB at i / 65536 for i = 0..65536, made once.
const std::vector<float>& srgbTable() {
  static const std::vector<float> table = [] {
    std::vector<float> t(65537);
    for (int i = 0; i <= 65536; i++) t[std::size_t(i)] = ToSRGB(float(i) / 65536);
    return t;
  }();
  return table;
}

std::array<float, 3> oklabOf(scene::Color c, float alpha) {
  std::array<float, 3> lab = scene::Oklab(c);
  return {lab[0] * alpha, lab[1] * alpha, lab[2] * alpha};
}

Color4 mix(const Color4& a, const Color4& b, float f) {
  return {a[0] * (1 - f) + b[0] * f, a[1] * (1 - f) + b[1] * f, a[2] * (1 - f) + b[2] * f,
          a[3] * (1 - f) + b[3] * f};
}

// Oklab interpolation: the mixed (L, a, b), which carry the alpha, divided by alpha h.
Color4 labColor(const std::array<float, 3>& lab, float h) {
  if (h <= 0) return {0, 0, 0, 0};
  std::array<float, 3> rgb = FromOklab(lab[0] / h, lab[1] / h, lab[2] / h);
  return {clamp01(rgb[0]) * h, clamp01(rgb[1]) * h, clamp01(rgb[2]) * h, h};
}

std::uint8_t div255(unsigned v) { return std::uint8_t((v + ((v + 128) >> 8) + 128) >> 8); }

void blendSpanPortable(std::uint8_t* p, std::int64_t n, const std::uint8_t src[4]) {
  const unsigned inv = 255u - src[3];
  for (std::int64_t i = 0; i < n; i++, p += 4) {
    for (int k = 0; k < 4; k++)
      p[k] = std::uint8_t(std::min(255u, unsigned(div255(p[k] * inv)) + src[k]));
  }
}

#if defined(__SSE2__)
void blendSpanSSE2(std::uint8_t* p, std::int64_t n, const std::uint8_t src[4]) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i inv = _mm_set1_epi16(short(255 - src[3]));
  const __m128i c128 = _mm_set1_epi16(128);
  std::uint32_t s32;
  std::memcpy(&s32, src, 4);
  const __m128i s = _mm_set1_epi32(int(s32));
  std::int64_t i = 0;
  for (; i + 4 <= n; i += 4, p += 16) {
    __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i lo = _mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), inv);
    __m128i hi = _mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), inv);
    // (v + ((v + 128) >> 8) + 128) >> 8 on 16-bit lanes; v <= 255 * 255 fits.
    lo = _mm_srli_epi16(
        _mm_add_epi16(_mm_add_epi16(lo, _mm_srli_epi16(_mm_add_epi16(lo, c128), 8)), c128), 8);
    hi = _mm_srli_epi16(
        _mm_add_epi16(_mm_add_epi16(hi, _mm_srli_epi16(_mm_add_epi16(hi, c128), 8)), c128), 8);
    __m128i r = _mm_adds_epu8(_mm_packus_epi16(lo, hi), s);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), r);
  }
  blendSpanPortable(p, n - i, src);
}
#endif

void fillPattern(std::uint8_t* p, std::int64_t n, const std::uint8_t pattern[4]) {
  if (n <= 0) return;
  std::memcpy(p, pattern, 4);
  std::int64_t done = 1;
  while (done < n) {
    std::int64_t k = std::min(done, n - done);
    std::memcpy(p + done * 4, p, std::size_t(k * 4));
    done += k;
  }
}

}  // namespace

void ForcePortableKernels(bool portable) { portableKernels.store(portable); }

bool PortableKernels() { return portableKernels.load(std::memory_order_relaxed); }

float ToSRGB(float x) {
  if (x <= 0.0031308f) return 12.92f * x;
  return float(1.055 * fmath::Pow(double(x), 0.4166666666666667) - 0.055);
}

float SRGB(float x) {
  if (x <= 0.0031308f) return 12.92f * x;
  const std::vector<float>& t = srgbTable();
  if (!(x < 1)) return t[65536];
  float fx = x * 65536;
  int k = int(fx);
  return t[std::size_t(k)] + (fx - float(k)) * (t[std::size_t(k) + 1] - t[std::size_t(k)]);
}

std::array<float, 3> FromOklab(float L, float a, float b) {
  float l = L + 0.39633778f * a + 0.21580376f * b;
  float m = L - 0.105561346f * a - 0.06385417f * b;
  float s = L - 0.08948418f * a - 1.2914855f * b;
  l = l * l * l, m = m * m * m, s = s * s * s;
  return {SRGB(4.0767417f * l - 3.3077116f * m + 0.23096994f * s),
          SRGB(-1.268438f * l + 2.6097574f * m - 0.34131938f * s),
          SRGB(-0.0041960864f * l - 0.7034186f * m + 1.7076147f * s)};
}

Color4 Premul(scene::Color c, float o) {
  float a = float(c.A) / 255 * o;
  return {float(c.R) / 255 * a, float(c.G) / 255 * a, float(c.B) / 255 * a, a};
}

Painter NewPainter(const scene::Op& op, const std::vector<scene::Stop>& stops, float o) {
  Painter p;
  p.paint = op.Paint;
  p.c1 = Premul(op.Color, o);
  p.c2 = Premul(op.Color2, o);
  p.g = op.Gradient;
  p.origin = {op.Rect.X, op.Rect.Y};
  if (p.paint == scene::PaintLinearOklab) {
    p.lab1 = oklabOf(op.Color, p.c1[3]);
    p.lab2 = oklabOf(op.Color2, p.c2[3]);
  }
  if (scene::HasStops(p.paint)) {
    std::int32_t first = op.Stops[0], end = op.Stops[1];
    if (first >= 0 && std::size_t(end) <= stops.size() && first < end) {
      std::int32_t last = std::min(first + 32, end);
      for (std::int32_t i = first; i < last; i++) {
        const scene::Stop& st = stops[std::size_t(i)];
        float v = float(st.Color.A) / 255 * o;
        p.stops.push_back({{float(st.Color.R) / 255 * v, float(st.Color.G) / 255 * v,
                            float(st.Color.B) / 255 * v, v},
                           oklabOf(st.Color, v),
                           st.At});
      }
    }
  }
  return p;
}

void BorderPainter(const scene::Op& op, const std::vector<scene::Stop>& stops, float o,
                   Painter* fill, Painter* border, bool* hasBorderPainter) {
  if (op.BorderPaint) {
    *border = NewPainter(op, stops, o);
    *fill = Painter{};
    fill->c1 = Premul(op.Color, o);
    fill->origin = {op.Rect.X, op.Rect.Y};
    *hasBorderPainter = true;
  } else {
    *fill = NewPainter(op, stops, o);
    *hasBorderPainter = false;
  }
}

bool Painter::visible() const {
  if (scene::HasStops(paint)) {
    for (const Stop& s : stops) {
      if (s.c[3] > 0) return true;
    }
    return false;
  }
  return c1[3] > 0 || (paint != scene::PaintSolid && c2[3] > 0);
}

float ConicT(float dx, float dy, float a) {
  float t = (float(fmath::Atan2(double(dx), double(-dy))) - a) * 0.15915494f;
  return t - std::floor(t);
}

Color4 Painter::stopsAt(float t) const {
  if (stops.empty()) return {0, 0, 0, 0};
  if (!(t > stops.front().at)) return stops.front().c;
  if (t >= stops.back().at) return stops.back().c;
  std::size_t i = 1;
  while (i + 1 < stops.size() && !(t < stops[i].at)) i++;
  const Stop& a = stops[i - 1];
  const Stop& b = stops[i];
  float f = clamp01((t - a.at) / std::max(b.at - a.at, 0.000001f));
  float e = a.c[3] * (1 - f) + b.c[3] * f;
  switch (paint) {
    case scene::PaintLinearStopsOklab:
    case scene::PaintConicOklab:
    case scene::PaintRadialOklab:
      return labColor({a.lab[0] * (1 - f) + b.lab[0] * f, a.lab[1] * (1 - f) + b.lab[1] * f,
                       a.lab[2] * (1 - f) + b.lab[2] * f},
                      e);
    default:
      return mix(a.c, b.c, f);
  }
}

Color4 Painter::at(float x, float y) const {
  switch (paint) {
    case scene::PaintSolid:
      return c1;
    case scene::PaintStripes: {
      float t = (x - origin[0]) * g[0] + (y - origin[1]) * g[1];
      t = t - std::floor(t / g[3]) * g[3];
      float d = std::min(std::max(-t, t - g[2]), g[3] - t);
      return mix(c2, c1, clamp01(0.5f - d));
    }
    case scene::PaintLinearStops:
    case scene::PaintLinearStopsOklab: {
      float dx = g[2] - g[0], dy = g[3] - g[1];
      float t = ((x - g[0]) * dx + (y - g[1]) * dy) / std::max(dx * dx + dy * dy, 0.0001f);
      return stopsAt(t);
    }
    case scene::PaintConic:
    case scene::PaintConicOklab:
      return stopsAt(ConicT(x - g[0], y - g[1], g[2]));
    case scene::PaintRadial:
    case scene::PaintRadialOklab: {
      float dx = x - g[0], dy = y - g[1];
      return stopsAt(std::sqrt(dx * dx + dy * dy) / std::max(g[2], 0.0001f));
    }
    case scene::PaintLinear:
    case scene::PaintLinearOklab: {
      float dx = g[2] - g[0], dy = g[3] - g[1];
      float len2 = dx * dx + dy * dy;
      float t =
          len2 <= 0 ? 0 : clamp01(((x - g[0]) * dx + (y - g[1]) * dy) / std::max(len2, 0.0001f));
      float h = c1[3] * (1 - t) + c2[3] * t;
      if (paint == scene::PaintLinear) return mix(c1, c2, t);
      return labColor({lab1[0] * (1 - t) + lab2[0] * t, lab1[1] * (1 - t) + lab2[1] * t,
                       lab1[2] * (1 - t) + lab2[2] * t},
                      h);
    }
    default:
      return {0, 0, 0, 0};
  }
}

Color4 BorderAt(const Painter* p, scene::Color border, float x, float y, const Color4& solid) {
  if (!p) return solid;
  Color4 c = p->at(x, y);
  float k = float(border.A) / 255;
  return {float(border.R) / 255 * c[0] * k, float(border.G) / 255 * c[1] * k,
          float(border.B) / 255 * c[2] * k, c[3] * k};
}

float Dash(const scene::Rect& r, float px, float py, const std::array<float, 4>& w) {
  const float x = px - r.X, y = py - r.Y;
  auto norm = [](float dist, float width) { return width <= 0 ? 1000000000.0f : dist / width; };
  const float n[4] = {norm(y, w[0]), norm(r.W - x, w[1]), norm(r.H - y, w[2]), norm(x, w[3])};
  int edge = 0;
  for (int i = 1; i < 4; i++) {
    if (n[i] < n[edge]) edge = i;
  }
  float s, L, width;
  switch (edge) {
    case 0:
      s = x, L = r.W, width = w[0];
      break;
    case 1:
      s = y, L = r.H, width = w[1];
      break;
    case 2:
      s = r.W - x, L = r.W, width = w[2];
      break;
    default:
      s = r.H - y, L = r.H, width = w[3];
      break;
  }
  float N = std::max(1.0f, std::floor((L / (3 * width) + 1) * 0.5f + 0.5f));
  float d = L / (2 * N - 1);
  float k = std::floor(s / d);
  float u = s - k * d;
  float m = std::min(u, d - u);
  if (k - 2 * std::floor(k / 2) < 0.5f) m = -m;
  return clamp01(0.5f - m);
}

void Blend(std::uint8_t* px, float c, const Color4& col) {
  float e = col[3] * c;
  if (!(e > 0)) return;
  float f = 1 - e;
  px[0] = to8(float(px[0]) / 255 * f + col[2] * c);
  px[1] = to8(float(px[1]) / 255 * f + col[1] * c);
  px[2] = to8(float(px[2]) / 255 * f + col[0] * c);
  px[3] = to8(float(px[3]) / 255 * f + e);
}

void BlendFilled(std::uint8_t* px, float a, float b, float c, const Color4& F, const Color4& D) {
  if (c >= 1) {
    Blend(px, a, F);
    Blend(px, b, D);
    return;
  }
  Color4 X;
  for (int i = 0; i < 4; i++) X[i] = F[i] * a * (1 - D[3] * b) + D[i] * b;
  Blend(px, c, X);
}

void BlendSubpixel(std::uint8_t* px, float c, const std::array<float, 3>& col,
                   const std::array<float, 3>& cov) {
  const float cr = cov[0] * c, cg = cov[1] * c, cb = cov[2] * c;
  px[0] = to8((1 - cb) * float(px[0]) / 255 + col[2] * cb);
  px[1] = to8((1 - cg) * float(px[1]) / 255 + col[1] * cg);
  px[2] = to8((1 - cr) * float(px[2]) / 255 + col[0] * cr);
  float m = (cr + cg + cb) / 3;
  px[3] = to8((1 - m) * float(px[3]) / 255 + m);
}

void BlendSpan(std::uint8_t* row, std::int64_t x0, std::int64_t x1, float c, const Color4& col) {
  float ac = col[3] * c;
  if (x0 >= x1 || !(ac > 0)) return;
  const std::uint8_t src[4] = {to8(col[2] * c), to8(col[1] * c), to8(col[0] * c),
                               ac >= 1 ? std::uint8_t(255) : std::uint8_t(int(ac * 255 + 0.5f))};
  std::uint8_t* p = row + x0 * 4;
  if (src[3] == 255) {
    fillPattern(p, x1 - x0, src);
    return;
  }
#if defined(__SSE2__)
  if (!portableKernels.load(std::memory_order_relaxed)) {
    blendSpanSSE2(p, x1 - x0, src);
    return;
  }
#endif
  blendSpanPortable(p, x1 - x0, src);
}

void FillRect(std::uint8_t* first, std::int64_t cols, std::int64_t rows, std::int64_t stride,
              const std::uint8_t pattern[4]) {
  if (cols <= 0 || rows <= 0) return;
  fillPattern(first, cols, pattern);
  for (std::int64_t r = 1; r < rows; r++) {
    std::memcpy(first + r * stride, first, std::size_t(cols * 4));
  }
}

float Gaussian(float x, float sigma) {
  return float(fmath::Exp(-double(x * x) / double(2 * sigma * sigma))) / (2.5066283f * sigma);
}

float Erf(float x) {
  float ax = std::fabs(x);
  float a = 1 + 0.278393f * ax + 0.230389f * x * x + 0.078108f * x * x * x * x;
  float a2 = a * a;
  float r = 1 - 1 / (a2 * a2);
  return x < 0 ? -r : r;
}

}  // namespace vantu::raster
