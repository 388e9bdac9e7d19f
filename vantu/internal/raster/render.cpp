// One worker's pass over a segment of a scene: the clip stack, clearing, and dispatch of every
// operation to its drawing routine.
#include <algorithm>
#include <cmath>

#include "vantu/internal/raster/raster_internal.h"
#include "vantu/internal/scene/effect.h"

namespace vantu::raster {
namespace {

constexpr std::int32_t kUnset = -2147483647 - 1;

std::int64_t floorI(float v) { return base::SaturatedInt<std::int64_t>(std::floor(v)); }
std::int64_t ceilI(float v) { return base::SaturatedInt<std::int64_t>(std::ceil(v)); }

bool finite4(const std::array<float, 4>& v) {
  return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]) && std::isfinite(v[3]);
}
bool finiteRect(const scene::Rect& r) {
  return std::isfinite(r.X) && std::isfinite(r.Y) && std::isfinite(r.W) && std::isfinite(r.H);
}

// Signed distance used by the coverage of a transformed shape.
float shapeDist(const Shape& s, float x, float y) {
  if (s.continuous) {
    bool in;
    float d;
    ContDist(s, x, y, &in, &d);
    return d;
  }
  return scene::SDRoundRect(s.r, x, y, s.radii);
}

}  // namespace

bool FiniteGeometry(const scene::Op& op) {
  return finiteRect(op.Rect) && finite4(op.Radii) && std::isfinite(op.Blur) &&
         finiteRect(op.Cast) && finite4(op.CastRadii) && finite4(op.Border) &&
         std::isfinite(op.Opacity);
}

// Coverage of the pixel centred at (x, y) by a shape drawn through t (whose inverse is inv).
float TransformedCoverage(const Shape& s, const scene::Affine& t, float x, float y,
                          const scene::Affine& inv) {
  if (!inv.Set) return Coverage(s, x, y);
  float px, py;
  inv.Point(x, y, &px, &py);
  if (t.Perspective() && t.W(px, py) <= 0) return 0;
  float d = shapeDist(s, px, py);
  float ax, ay, bx, by;
  inv.VectorAt(x, y, 0.5f, 0.5f, &ax, &ay);
  inv.VectorAt(x, y, 0.5f, -0.5f, &bx, &by);
  float m = std::max(std::fabs(ax) + std::fabs(ay), std::fabs(bx) + std::fabs(by));
  if (d < -2 * m) return 1;
  if (d > 2 * m) return 0;
  int count = 0;
  for (int i = 0; i < 4; i++) {
    for (int j = 0; j < 4; j++) {
      float qx, qy;
      inv.Point(x + (float(j) + 0.5f) * 0.25f - 0.5f, y + (float(i) + 0.5f) * 0.25f - 0.5f, &qx,
                &qy);
      count += shapeDist(s, qx, qy) <= 0;
    }
  }
  return float(count) * 0.0625f;
}

void Worker::render(const Image& dst, const scene::Scene& s, const IRect& area, std::int64_t from,
                    std::int64_t to, const std::vector<IRect>& bounds) {
  dst_ = dst;
  s_ = &s;
  clips_.clear();
  spanBuf_.clear();
  area_ = area.Intersect(IRect{0, 0, dst.W, dst.H});
  if (area_.Empty()) return;
  if (from == 0 && !over) clear(s.Clear);
  updateBounds();
  for (std::int64_t i = 0; i < to && std::size_t(i) < s.Ops.size(); i++) {
    const scene::Op& op = s.Ops[std::size_t(i)];
    if (op.Kind == scene::KindPushClip) {
      pushClip(op);
      continue;
    }
    if (op.Kind == scene::KindPopClip) {
      popClip();
      continue;
    }
    if (i < from || std::size_t(i) >= bounds.size()) continue;
    const IRect& b = bounds[std::size_t(i)];
    if (b.Empty() || !b.Overlaps(area_) || x0_ >= x1_ || y0_ >= y1_) continue;
    if (!FiniteGeometry(op)) continue;
    // Transformed operations, glyphs, images and effects have their own routines, which this
    // renderer does not have yet: they draw nothing.
    if (op.Transform.Set) continue;
    switch (op.Kind) {
      case scene::KindFill:
        fill(op);
        break;
      case scene::KindShadow:
        op.Inset ? insetShadow(op) : shadow(op);
        break;
      case scene::KindHole:
        hole(op);
        break;
      default:
        break;
    }
  }
}

void Worker::clear(scene::Color c) {
  float a = float(c.A) / 255;
  const std::uint8_t pattern[4] = {to8(float(c.B) / 255 * a), to8(float(c.G) / 255 * a),
                                   to8(float(c.R) / 255 * a), to8(a)};
  FillRect(pixel(area_.X0, area_.Y0), area_.X1 - area_.X0, area_.Y1 - area_.Y0, dst_.Stride,
           pattern);
}

void Worker::updateBounds() {
  x0_ = area_.X0, y0_ = area_.Y0, x1_ = area_.X1, y1_ = area_.Y1;
  for (const Clip& c : clips_) {
    if (!c.valid) {
      x1_ = x0_, y1_ = y0_;
      return;
    }
    scene::Rect b = c.transform.Bounds(c.shape.r.X, c.shape.r.Y, c.shape.r.W, c.shape.r.H);
    x0_ = std::max(x0_, floorI(b.X));
    y0_ = std::max(y0_, floorI(b.Y));
    x1_ = std::min(x1_, ceilI(b.X + b.W));
    y1_ = std::min(y1_, ceilI(b.Y + b.H));
  }
}

void Worker::pixelBounds(const scene::Rect& r, std::int64_t* cx0, std::int64_t* cy0,
                         std::int64_t* cx1, std::int64_t* cy1) const {
  *cx0 = std::max(x0_, floorI(r.X));
  *cy0 = std::max(y0_, floorI(r.Y));
  *cx1 = std::min(x1_, ceilI(r.X + r.W));
  *cy1 = std::min(y1_, ceilI(r.Y + r.H));
}

void Worker::pushClip(const scene::Op& op) {
  scene::ClipShape cs = scene::ClipShapeOf(op, s_->Stops);
  Clip c;
  std::array<float, 4> radii = scene::FitRadii(cs.Rect, cs.Radii);
  c.round = HasRadii(radii);
  if (cs.Continuous) {
    for (float& v : radii) v = -v;
  }
  c.shape = NewShape(cs.Rect, radii);
  c.transform = cs.Transform;
  c.valid = cs.Transform.Inverse(&c.inverse);
  if (!finiteRect(cs.Rect) || !finite4(cs.Radii)) c.valid = false;
  // Gradient and image masks belong to the clip-mask routines, which this renderer does not have
  // yet: such a clip clips by its shape alone.
  c.masked = false;
  if (!c.round && !c.transform.Set) {
    c.solidX = {ceilI(cs.Rect.X), floorI(cs.Rect.X + cs.Rect.W)};
  }
  if (c.shape.continuous && !c.transform.Set) {
    c.spans = std::int64_t(spanBuf_.size());
    spanBuf_.resize(spanBuf_.size() + std::size_t(2 * (area_.Y1 - area_.Y0)), kUnset);
  }
  clips_.push_back(c);
  updateBounds();
}

void Worker::popClip() {
  if (clips_.empty()) return;
  if (clips_.back().spans >= 0) spanBuf_.resize(std::size_t(clips_.back().spans));
  clips_.pop_back();
  updateBounds();
}

float Worker::clipCoverage(std::int64_t x, std::int64_t y) const {
  float p = 1;
  const float cx = float(x) + 0.5f, cy = float(y) + 0.5f;
  for (const Clip& c : clips_) {
    if (c.transform.Set) {
      if (!c.valid) return 0;
      p *= TransformedCoverage(c.shape, c.transform, cx, cy, c.inverse);
    } else if (c.round) {
      p *= Coverage(c.shape, cx, cy);
    } else {
      const scene::Rect& r = c.shape.r;
      p *= clamp01(std::min(cx - r.X, r.X + r.W - cx) + 0.5f) *
           clamp01(std::min(cy - r.Y, r.Y + r.H - cy) + 0.5f);
    }
    if (p == 0) return 0;
  }
  return p;
}

void Worker::clipSolid(std::int64_t y, std::int64_t* first, std::int64_t* end) {
  *first = x0_, *end = x1_;
  const float fy = float(y);
  for (Clip& c : clips_) {
    std::int64_t a, b;
    if (c.transform.Set || c.masked) {
      *end = *first = x0_;
      return;
    }
    if (c.round) {
      if (c.spans >= 0 && area_.Y0 <= y && y < area_.Y1) {
        std::int32_t* e = spanBuf_.data() + c.spans + 2 * (y - area_.Y0);
        if (e[0] == kUnset) {
          SolidSpan(c.shape, fy, fy + 1, &a, &b);
          e[0] = std::int32_t(std::clamp<std::int64_t>(a, INT32_MIN + 1, INT32_MAX));
          e[1] = std::int32_t(std::clamp<std::int64_t>(b, INT32_MIN + 1, INT32_MAX));
        }
        a = e[0], b = e[1];
      } else {
        SolidSpan(c.shape, fy, fy + 1, &a, &b);
      }
    } else if (fy >= c.shape.r.Y && fy + 1 <= c.shape.r.Y + c.shape.r.H) {
      a = c.solidX[0], b = c.solidX[1];
    } else {
      a = b = 0;
    }
    *first = std::max(*first, a);
    *end = std::min(*end, b);
  }
  if (*first >= *end) *end = *first;
}

}  // namespace vantu::raster
