// Continuous corners and the shape model: coverage, distances and solid spans of rounded and
// continuous-corner rectangles. Single-precision arithmetic throughout.
#include <algorithm>
#include <cmath>

#include "vantu/internal/raster/raster_internal.h"

namespace vantu::raster {

ContCorner NewContCorner(float r, float rh, float rv, float w, float h) {
  ContCorner c;
  c.r = r;
  c.cx = clamp01((1.528665f - w / (r + rh)) / 0.528665f);
  c.cy = clamp01((1.528665f - h / (r + rv)) / 0.528665f);
  c.e = 1.528665f * r;
  c.eff = c.e + (r - c.e) * std::max(c.cx, c.cy);
  return c;
}

float ContCorner::dist(float a, float b) const {
  float u = std::max(0.0f, 1 - a / e), v = std::max(0.0f, 1 - b / e);
  float R = std::sqrt(u * u + v * v);
  float M = std::max(u, v);
  float t = M > 0 ? std::min(std::min(u, v) / M, 1.0f) : 0.0f;
  float P = 0.268531f + t * (1.26803f + t * (-3.64122f + t * (3.15601f - 0.926054f * t)));
  float smooth = 1 + R - 1 / (1 - P * t * t * std::min(R, 1.0f));
  float U = std::max(0.0f, 1.528665f * u - 0.528665f),
        V = std::max(0.0f, 1.528665f * v - 0.528665f);
  float arc = 0.345834f + 0.654166f * std::sqrt(U * U + V * V);
  float w = v > u ? 1.0f : -1.0f;
  float s = clamp01(w * t + 0.5f - w);
  float dx = smooth + cx * (arc - smooth), dy = smooth + cy * (arc - smooth);
  return (dx + s * (dy - dx) - 1) * e + std::min(0.0f, std::max(eff - a, eff - b));
}

void ContCorner::inset(float y, float* estimate, float* inside) const {
  *estimate = *inside = 0;
  if (y >= e || r <= 0) return;
  float lo = y >= r ? 0 : r - std::sqrt((2 * r - y) * y);
  float hi = e - std::sqrt((2 * e - y) * y);
  float dlo = dist(lo, y), dhi = dist(hi, y);
  if (dlo <= 0) {
    *estimate = *inside = lo;
    return;
  }
  if (dhi >= 0) {
    *estimate = *inside = hi;
    return;
  }
  int last = 0;  // 1: the previous step replaced lo, 2: it replaced hi
  for (int i = 0; i < 5; i++) {
    float x = (lo * dhi - hi * dlo) / (dhi - dlo);
    float d = dist(x, y);
    if (d > 0) {
      lo = x, dlo = d;
      if (last == 1) dhi /= 2;
      last = 1;
    } else {
      hi = x, dhi = d;
      if (last == 2) dlo /= 2;
      last = 2;
    }
  }
  *estimate = (lo * dhi - hi * dlo) / (dhi - dlo);
  *inside = hi;
}

bool HasRadii(const std::array<float, 4>& radii) {
  for (float r : radii) {
    if (!(r == 0)) return true;  // NaN counts as not zero
  }
  return false;
}

Shape NewShape(const scene::Rect& r, const std::array<float, 4>& radii) {
  Shape s;
  s.r = r;
  bool allNonNegative = true;
  for (float v : radii) allNonNegative &= !(v < 0);  // -0 counts as non-negative
  if (allNonNegative) {
    s.radii = radii;
    return s;
  }
  s.continuous = true;
  for (int i = 0; i < 4; i++) s.radii[i] = std::fabs(radii[i]);
  static constexpr int kH[4] = {1, 0, 3, 2}, kV[4] = {3, 2, 1, 0};
  for (int i = 0; i < 4; i++) {
    s.corners[i] = NewContCorner(s.radii[i], s.radii[kH[i]], s.radii[kV[i]], r.W, r.H);
  }
  return s;
}

Shape ShapeOf(const scene::Rect& r, const std::array<float, 4>& radii, bool continuous) {
  return NewShape(r, scene::Corners(r, radii, continuous));
}

float AreaCoverage(const scene::Rect& r, float x, float y) {
  return clamp01(std::min(r.X + r.W, x + 0.5f) - std::max(r.X, x - 0.5f)) *
         clamp01(std::min(r.Y + r.H, y + 0.5f) - std::max(r.Y, y - 0.5f));
}

float Coverage(const Shape& s, float x, float y) {
  if (s.continuous) return ContCoverage(s, x, y);
  const scene::Rect& r = s.r;
  float dx = x - r.X - r.W / 2, dy = y - r.Y - r.H / 2;
  float rad = dx < 0 ? (dy < 0 ? s.radii[0] : s.radii[3]) : (dy < 0 ? s.radii[1] : s.radii[2]);
  if (rad <= 0) return AreaCoverage(r, x, y);
  float qx = std::fabs(dx) - r.W / 2 + rad, qy = std::fabs(dy) - r.H / 2 + rad;
  float d = (qx > 0 && qy > 0) ? std::sqrt(qx * qx + qy * qy) - rad : std::max(qx, qy) - rad;
  return clamp01(0.5f - d);
}

void ContDist(const Shape& s, float x, float y, bool* inCorner, float* d) {
  const scene::Rect& r = s.r;
  const float a[4] = {x - r.X, r.X + r.W - x, r.X + r.W - x, x - r.X};
  const float b[4] = {y - r.Y, y - r.Y, r.Y + r.H - y, r.Y + r.H - y};
  *d = -std::min({x - r.X, r.X + r.W - x, y - r.Y, r.Y + r.H - y});
  *inCorner = false;
  for (int i = 0; i < 4; i++) {
    const ContCorner& c = s.corners[i];
    if (c.r > 0 && a[i] < c.e && b[i] < c.e) {
      *d = std::max(*d, c.dist(a[i], b[i]));
      *inCorner = true;
    }
  }
}

float ContCoverage(const Shape& s, float x, float y) {
  bool in;
  float d;
  ContDist(s, x, y, &in, &d);
  if (!in) return AreaCoverage(s.r, x, y);
  if (std::fabs(d) > 2) return d < 0 ? 1.0f : 0.0f;
  bool ignored;
  float dx, dy;
  ContDist(s, x + 0.0625f, y, &ignored, &dx);
  ContDist(s, x, y + 0.0625f, &ignored, &dy);
  float gx = dx - d, gy = dy - d;
  return clamp01(0.5f - 0.0625f * d / std::max(std::fabs(gx) + std::fabs(gy), 0.000001f));
}

float Inset(const Shape& s, int corner, float t) {
  if (s.continuous) {
    float est, inside;
    s.corners[corner].inset(t, &est, &inside);
    return inside;
  }
  float a = s.radii[corner];
  if (a <= 0 || t >= a) return 0;
  if (t <= 0) return a;
  return a - std::sqrt(a * a - (a - t) * (a - t));
}

namespace {
std::int64_t ceilCol(float v) { return base::SaturatedInt<std::int64_t>(std::ceil(v)); }
std::int64_t floorCol(float v) { return base::SaturatedInt<std::int64_t>(std::floor(v)); }
}  // namespace

void SolidSpan(const Shape& s, float y0, float y1, std::int64_t* first, std::int64_t* end) {
  const scene::Rect& r = s.r;
  *first = *end = 0;
  if (y0 < r.Y || y1 > r.Y + r.H) return;
  if (!HasRadii(s.radii)) {
    *first = ceilCol(r.X);
    *end = floorCol(r.X + r.W);
    return;
  }
  float left = std::max(Inset(s, 0, y0 - r.Y), Inset(s, 3, r.Y + r.H - y1));
  float right = std::max(Inset(s, 1, y0 - r.Y), Inset(s, 2, r.Y + r.H - y1));
  *first = ceilCol(r.X + left);
  *end = floorCol(r.X + r.W - right);
}

}  // namespace vantu::raster
