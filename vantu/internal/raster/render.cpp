// One worker's pass over a segment of a scene: the clip stack, clearing, and dispatch of every
// operation to its drawing routine.
#include <algorithm>
#include <cmath>

#include "vantu/internal/raster/raster_internal.h"
#include "vantu/internal/scene/effect.h"

namespace vantu::raster {
namespace {

constexpr std::int32_t kUnset = -2147483647 - 1;

bool finite4(const std::array<float, 4>& v) {
  return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]) && std::isfinite(v[3]);
}
bool finiteRect(const scene::Rect& r) {
  return std::isfinite(r.X) && std::isfinite(r.Y) && std::isfinite(r.W) && std::isfinite(r.H);
}

}  // namespace

bool FiniteGeometry(const scene::Op& op) {
  return finiteRect(op.Rect) && finiteRect(op.Src) && finite4(op.Radii) && std::isfinite(op.Blur) &&
         finiteRect(op.Cast) && finite4(op.CastRadii) && finite4(op.Border) &&
         std::isfinite(op.Opacity);
}

void Worker::reset() {
  dst_ = Image{};
  s_ = nullptr;
  for (Clip& c : clips_) c = Clip{};
  clips_.clear();
  spanBuf_.clear();
  blurred = nullptr;
}

void Worker::render(const Image& dst, const scene::Scene& s, const IRect& area, std::int64_t from,
                    std::int64_t to, const std::vector<IRect>& bounds, scene::EffectPixels* px,
                    const scene::BackdropImage* bd) {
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
    const bool moved = op.Transform.Set;
    switch (op.Kind) {
      case scene::KindFill:
      case scene::KindHole:
        if (moved) {
          transformed(op, nullptr, nullptr);
        } else if (op.Kind == scene::KindFill) {
          fill(op);
        } else {
          hole(op);
        }
        break;
      case scene::KindShadow:
        if (moved) {
          transformed(op, nullptr, nullptr);
        } else {
          op.Inset ? insetShadow(op) : shadow(op);
        }
        break;
      case scene::KindGlyphs: {
        bool glyphMoved = moved;
        const std::int64_t end = std::min<std::int64_t>(op.End, std::int64_t(s.Glyphs.size()));
        for (std::int64_t g = std::max<std::int32_t>(op.Start, 0); g < end && !glyphMoved; g++) {
          glyphMoved = s.Glyphs[std::size_t(g)].Transform.Set;
        }
        glyphMoved ? transformedGlyphs(op) : glyphs(op);
        break;
      }
      case scene::KindImage: {
        const BlurredImage* b = blurred && std::size_t(i) < blurred->size()
                                    ? (*blurred)[std::size_t(i)].get()
                                    : nullptr;
        scene::Op sharp;
        const scene::Op* draw = &op;
        if (b) {
          sharp = op;
          sharp.Image = b->img.get();
          sharp.Src = b->src;
          sharp.Blur = 0;
          draw = &sharp;
        }
        moved ? transformed(*draw, nullptr, nullptr) : image(*draw);
        break;
      }
      case scene::KindEffect: {
        if (i != from || !px || op.Start < 0 || std::size_t(op.Start) >= s.Effects.size()) break;
        const scene::EffectOp& e = s.Effects[std::size_t(op.Start)];
        if (e.Masked()) {
          maskedEffect(op, e, px);
        } else if (moved) {
          transformed(op, px, bd);
        } else {
          effect(op, px, bd);
        }
        break;
      }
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
  c.masked = cs.Masks();
  if (c.masked) c.mask = NewClipMasking(cs);
  if (!c.round && !c.transform.Set && !c.masked) {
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
    if (c.masked && p > 0) p *= c.mask.atFrame(c.transform, cx, cy, c.inverse);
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
