// Untransformed fills, holes and shadows.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "vantu/internal/raster/raster_internal.h"

namespace vantu::raster {
namespace {

const Color4 kClear{0, 0, 0, 0};

float opacityOf(const scene::Op& op) { return op.Opacity == 0 ? 1.0f : op.Opacity; }

// The corner model of a blurred shadow and the four vertical samples of one of its rows.
struct ShadowRows {
  float sigma, J, cx, cy, c0, P, s, A, L;
  bool continuous;
  ContCorner cc;

  ShadowRows(const scene::Op& op, float sigma_) : sigma(sigma_) {
    const scene::Rect& r = op.Rect;
    std::array<float, 4> fitted = scene::FitRadii(r, op.Radii);
    // The largest corner stands for all four, as the GPU renderer's shadows do, so that a shadow
    // looks the same on both renderers.
    J = 0;
    for (float v : fitted) J = std::max(J, std::fabs(v));
    continuous = op.Continuous && J > 0;
    if (continuous) cc = NewContCorner(J, J, J, r.W, r.H);
    L = 3 * sigma;
    cx = r.X + r.W / 2, cy = r.Y + r.H / 2, c0 = r.W / 2, P = r.H / 2;
    s = 0.70710677f / sigma;
    A = 2.6f / s;
  }

  // Samples of row y: weights w, half widths h; returns their weight sum and sets *c to the
  // narrowest half width and *full when no sample is narrowed by a corner.
  float row(std::int64_t y, float w[4], float h[4], float* c, bool* full) const {
    float dy = float(y) + 0.5f - cy;
    float lo = std::min(std::max(-L, dy - P), dy + P);
    float hi = std::min(std::max(L, dy - P), dy + P);
    float step = (hi - lo) / 4;
    float sum = 0;
    *c = c0;
    *full = true;
    for (int l = 0; l < 4; l++) {
      float t = lo + (float(l) + 0.5f) * step;
      w[l] = Gaussian(t, sigma) * step;
      sum += w[l];
      float hl = c0;
      if (continuous) {
        float depth = P - std::fabs(dy - t);
        if (depth < cc.e) {
          float est, inside;
          cc.inset(depth, &est, &inside);
          hl = c0 - est;
        }
      } else {
        float z = P - J - std::fabs(dy - t);
        if (z < 0) hl = (c0 - J) + std::sqrt(std::max(0.0f, J * J - z * z));
      }
      h[l] = hl;
      if (hl != c0) *full = false;
      *c = std::min(*c, hl);
    }
    return sum;
  }

  float column(std::int64_t x, const float w[4], const float h[4]) const {
    float q = float(x) + 0.5f - cx, v = 0;
    for (int l = 0; l < 4; l++) v += (Erf((q + h[l]) * s) - Erf((q - h[l]) * s)) * w[l] * 0.5f;
    return v;
  }
};

}  // namespace

void Worker::fill(const scene::Op& op) {
  const scene::Rect& r = op.Rect;
  if (!(r.W > 0) || !(r.H > 0)) return;
  const float o = opacityOf(op);
  const std::array<float, 4> corners = scene::Corners(r, op.Radii, op.Continuous);
  const Shape outer = NewShape(r, corners);
  Painter F, Bp;
  bool hasBp;
  BorderPainter(op, s_->Stops, o, &F, &Bp, &hasBp);
  std::array<float, 4> B{};
  if (op.BorderColor.A != 0) B = op.Border;
  const bool border = scene::HasBorder(B);
  const Color4 solidBorder = Premul(op.BorderColor, o);
  Shape inner;
  bool innerEmpty = true;
  if (border) {
    scene::Rect ir;
    std::array<float, 4> iradii;
    scene::InnerRadii(r, corners, B, &ir, &iradii);
    inner = NewShape(ir, iradii);
    innerEmpty = !(ir.W > 0) || !(ir.H > 0);
  }
  const bool visible = F.visible(), solid = F.solid();
  std::int64_t cx0, cy0, cx1, cy1;
  pixelBounds(r, &cx0, &cy0, &cx1, &cy1);
  for (std::int64_t y = cy0; y < cy1; y++) {
    const float fy = float(y);
    std::int64_t cs0, cs1, U, S, b, c;
    clipSolid(y, &cs0, &cs1);
    SolidSpan(outer, fy, fy + 1, &U, &S);
    if (!border) {
      b = U, c = S;
    } else if (innerEmpty) {
      b = c = 0;
    } else {
      SolidSpan(inner, fy, fy + 1, &b, &c);
    }
    const std::int64_t first = std::max({b, cs0, cx0}), end = std::min({cs1, c, cx1});
    if (first < end && visible && solid) BlendSpan(pixel(0, y), first, end, 1, F.c1);
    for (std::int64_t x = cx0; x < cx1; x++) {
      const float px = float(x) + 0.5f, py = fy + 0.5f;
      if (first < end && in(x, first, end)) {
        if (solid || !visible) {
          x = end - 1;
        } else {
          Blend(pixel(x, y), 1, F.at(px, py));
        }
        continue;
      }
      const float k = in(x, cs0, cs1) ? 1.0f : clipCoverage(x, y);
      if (k == 0) continue;
      const float f = in(x, U, S) ? 1.0f : Coverage(outer, px, py);
      if (f == 0) continue;
      const Color4 fc = visible ? F.at(px, py) : kClear;
      if (!border) {
        Blend(pixel(x, y), f * k, fc);
        continue;
      }
      const float i = innerEmpty ? 0.0f : Coverage(inner, px, py);
      float bc = f - i;
      if (bc > 0 && op.Dashed) bc *= Dash(r, px, py, B);
      const Color4 D =
          bc > 0 ? BorderAt(hasBp ? &Bp : nullptr, op.BorderColor, px, py, solidBorder) : kClear;
      BlendFilled(pixel(x, y), f, std::max(bc, 0.0f), k, fc, D);
    }
  }
}

void Worker::hole(const scene::Op& op) {
  const scene::Rect& r = op.Rect;
  if (!(r.W > 0) || !(r.H > 0)) return;
  const float o = opacityOf(op);
  const Shape shape = ShapeOf(r, op.Radii, op.Continuous);
  auto erase = [](std::uint8_t* p, float k) {
    for (int i = 0; i < 4; i++) p[i] = to8(float(p[i]) / 255 * (1 - k));
  };
  std::int64_t cx0, cy0, cx1, cy1;
  pixelBounds(r, &cx0, &cy0, &cx1, &cy1);
  for (std::int64_t y = cy0; y < cy1; y++) {
    std::int64_t cs0, cs1, h0, h1;
    clipSolid(y, &cs0, &cs1);
    SolidSpan(shape, float(y), float(y) + 1, &h0, &h1);
    const std::int64_t lo = std::max({cs0, h0, cx0}), hi = std::min({cs1, h1, cx1});
    if (lo < hi) {
      if (o >= 1) {
        std::memset(pixel(lo, y), 0, std::size_t((hi - lo) * 4));
      } else {
        for (std::int64_t x = lo; x < hi; x++) erase(pixel(x, y), o);
      }
    }
    for (std::int64_t x = cx0; x < cx1; x++) {
      if (lo < hi && in(x, lo, hi)) {
        x = hi - 1;
        continue;
      }
      float c = clipCoverage(x, y);
      if (c == 0) continue;
      if (!in(x, h0, h1)) c *= Coverage(shape, float(x) + 0.5f, float(y) + 0.5f);
      if (c > 0) erase(pixel(x, y), c * o);
    }
  }
}

void Worker::shadow(const scene::Op& op) {
  const float sigma = op.Blur * 0.5f;
  const bool hasCast = op.Cast.W > 0 && op.Cast.H > 0;
  if (sigma < 0.5f && !hasCast) {
    scene::Op f = op;
    f.Kind = scene::KindFill;
    f.Border = {};
    f.Paint = scene::PaintSolid;
    fill(f);
    return;
  }
  const Color4 colour = Premul(op.Color, opacityOf(op));
  const Shape shape = ShapeOf(op.Rect, op.Radii, op.Continuous);
  const Shape cast = ShapeOf(op.Cast, op.CastRadii, op.Continuous);
  if (sigma < 0.5f) {
    std::int64_t cx0, cy0, cx1, cy1;
    pixelBounds(op.Rect, &cx0, &cy0, &cx1, &cy1);
    for (std::int64_t y = cy0; y < cy1; y++) {
      for (std::int64_t x = cx0; x < cx1; x++) {
        const float px = float(x) + 0.5f, py = float(y) + 0.5f;
        float v = Coverage(shape, px, py) * (1 - Coverage(cast, px, py));
        if (v > 0) Blend(pixel(x, y), clipCoverage(x, y) * v, colour);
      }
    }
    return;
  }
  const ShadowRows rows(op, sigma);
  const scene::Rect& r = op.Rect;
  const scene::Rect extent{r.X - rows.L, r.Y - rows.L, r.W + 2 * rows.L, r.H + 2 * rows.L};
  std::int64_t ex0, ey0, ex1, ey1;
  pixelBounds(extent, &ex0, &ey0, &ex1, &ey1);
  if (ex0 >= ex1 || ey0 >= ey1) return;
  // The extent was cut to this band's clip bounds above, so the profile stays band-sized.
  profile_.resize(std::size_t(ex1 - ex0));
  for (std::int64_t k = ex0; k < ex1; k++) {
    const float q = float(k) + 0.5f - rows.cx;
    profile_[std::size_t(k - ex0)] =
        (Erf((rows.c0 + q) * rows.s) - Erf((q - rows.c0) * rows.s)) / 2;
  }
  const std::int64_t castY0 = floorI(op.Cast.Y), castY1 = ceilI(op.Cast.Y + op.Cast.H);
  const std::int64_t R = floorI(op.Cast.X), S = ceilI(op.Cast.X + op.Cast.W);
  for (std::int64_t y = ey0; y < ey1; y++) {
    float w[4], h[4], c;
    bool full;
    const float sum = rows.row(y, w, h, &c, &full);
    if (sum <= 0.002f) continue;
    std::int64_t cs0, cs1;
    clipSolid(y, &cs0, &cs1);
    const std::int64_t first = std::max({ceilI(rows.cx - c + rows.A - 0.5f), ex0, cs0});
    const std::int64_t end = std::min({floorI(rows.cx + c - rows.A - 0.5f) + 1, ex1, cs1});
    const bool castRow = hasCast && castY0 <= y && y < castY1;
    std::int64_t k0 = 0, k1 = 0;
    if (castRow) {
      SolidSpan(cast, float(y), float(y) + 1, &k0, &k1);
      BlendSpan(pixel(0, y), first, std::min(R, end), sum, colour);
      BlendSpan(pixel(0, y), std::max(S, first), end, sum, colour);
    } else {
      BlendSpan(pixel(0, y), first, end, sum, colour);
    }
    for (std::int64_t x = ex0; x < ex1; x++) {
      const bool inCastCols = castRow && in(x, R, S);
      if (in(x, first, end) && !inCastCols) continue;
      if (castRow && k0 < k1 && in(x, k0, k1)) continue;
      float v = full ? profile_[std::size_t(x - ex0)] * sum : rows.column(x, w, h);
      if (inCastCols) v *= 1 - Coverage(cast, float(x) + 0.5f, float(y) + 0.5f);
      if (v <= 0.002f) continue;
      if (!in(x, cs0, cs1)) v *= clipCoverage(x, y);
      Blend(pixel(x, y), v, colour);
    }
  }
}

void Worker::insetShadow(const scene::Op& op) {
  std::int64_t ex0, ey0, ex1, ey1;
  pixelBounds(op.Cast, &ex0, &ey0, &ex1, &ey1);
  if (ex0 >= ex1 || ey0 >= ey1) return;
  const Color4 colour = Premul(op.Color, opacityOf(op));
  const Shape container = ShapeOf(op.Cast, op.CastRadii, op.Continuous);
  const Shape holeShape = ShapeOf(op.Rect, op.Radii, op.Continuous);
  const float sigma = op.Blur * 0.5f;
  const bool holeEmpty = !(op.Rect.W > 0) || !(op.Rect.H > 0);
  if (sigma < 0.5f || holeEmpty) {
    for (std::int64_t y = ey0; y < ey1; y++) {
      std::int64_t h0 = 0, h1 = 0;
      if (!holeEmpty) SolidSpan(holeShape, float(y), float(y) + 1, &h0, &h1);
      for (std::int64_t x = ex0; x < ex1; x++) {
        if (h0 < h1 && in(x, h0, h1)) continue;
        const float px = float(x) + 0.5f, py = float(y) + 0.5f;
        float v = Coverage(container, px, py);
        if (!holeEmpty) v *= 1 - Coverage(holeShape, px, py);
        if (v > 0) Blend(pixel(x, y), clipCoverage(x, y) * v, colour);
      }
    }
    return;
  }
  const ShadowRows rows(op, sigma);
  for (std::int64_t y = ey0; y < ey1; y++) {
    float w[4], h[4], c;
    bool full;
    const float sum = rows.row(y, w, h, &c, &full);
    std::int64_t cs0, cs1;
    clipSolid(y, &cs0, &cs1);
    std::int64_t skip0 = 0, skip1 = 0;
    if (1 - sum <= 0.002f) {
      skip0 = std::max(ceilI(rows.cx - c + rows.A - 0.5f), ex0);
      skip1 = std::min(floorI(rows.cx + c - rows.A - 0.5f) + 1, ex1);
    }
    for (std::int64_t x = ex0; x < ex1; x++) {
      if (skip0 < skip1 && in(x, skip0, skip1)) {
        x = skip1 - 1;
        continue;
      }
      float v = Coverage(container, float(x) + 0.5f, float(y) + 0.5f) * (1 - rows.column(x, w, h));
      if (v <= 0.002f) continue;
      if (!in(x, cs0, cs1)) v *= clipCoverage(x, y);
      Blend(pixel(x, y), v, colour);
    }
  }
}

}  // namespace vantu::raster
