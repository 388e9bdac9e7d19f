#include "vantu/internal/scene/clip.h"

#include <algorithm>

#include "vantu/internal/scene/effect.h"

namespace vantu::scene {
namespace {

bool sameFloats(const float* a, const float* b, int n) {
  for (int i = 0; i < n; i++) {
    if (!(a[i] == b[i])) return false;
  }
  return true;
}

bool sameAffine(const Affine& a, const Affine& b) {
  const float fa[8] = {a.A, a.B, a.C, a.D, a.X, a.Y, a.G, a.H};
  const float fb[8] = {b.A, b.B, b.C, b.D, b.X, b.Y, b.G, b.H};
  return sameFloats(fa, fb, 8) && a.Set == b.Set && a.Behind == b.Behind;
}

bool sameRect(const Rect& a, const Rect& b) {
  return a.X == b.X && a.Y == b.Y && a.W == b.W && a.H == b.H;
}

bool notPureTranslation(const Affine& t) {
  float x, y;
  return t.Set && !t.Translation(&x, &y);
}

}  // namespace

void MovePaint(Op& op, float dx, float dy) {
  switch (op.Paint) {
    case PaintLinear:
    case PaintLinearOklab:
    case PaintLinearStops:
    case PaintLinearStopsOklab:
      op.Gradient[0] += dx, op.Gradient[2] += dx;
      op.Gradient[1] += dy, op.Gradient[3] += dy;
      break;
    case PaintConic:
    case PaintConicOklab:
    case PaintRadial:
    case PaintRadialOklab:
      op.Gradient[0] += dx, op.Gradient[1] += dy;
      break;
    default:
      break;
  }
}

Op MovedClipOp(const Op& op) {
  float tx, ty;
  if (!op.Transform.Translation(&tx, &ty)) return op;
  Op m = op;
  m.Rect.X = op.Rect.X + tx;
  m.Rect.Y = op.Rect.Y + ty;
  m.Transform = Affine{};
  MovePaint(m, m.Rect.X - op.Rect.X, m.Rect.Y - op.Rect.Y);
  return m;
}

ClipShape ClipShapeOf(const Op& op, const std::vector<Stop>& stops) {
  Op m = MovedClipOp(op);
  ClipShape c;
  c.Rect = m.Rect;
  c.Radii = m.Radii;
  c.Transform = m.Transform;
  c.Continuous = m.Continuous;
  if (m.Paint != PaintSolid) {
    c.Paint = m.Paint;
    c.Gradient = m.Gradient;
    c.Color = m.Color;
    c.Color2 = m.Color2;
    if (HasStops(m.Paint) && 0 <= m.Stops[0] && m.Stops[0] < m.Stops[1] &&
        std::size_t(m.Stops[1]) <= stops.size()) {
      std::int32_t end = std::min(m.Stops[0] + 32, m.Stops[1]);
      c.Stops.assign(stops.begin() + m.Stops[0], stops.begin() + end);
    }
  }
  if (m.Image) {
    c.Mask = m.Image->ID();
    c.MaskSrc = m.Src;
    c.MaskVersion = m.Image->Version();
    c.MaskImage = m.Image;
  }
  return c;
}

bool ClipShape::Same(const ClipShape& o) const {
  if (!sameRect(Rect, o.Rect) || !sameFloats(Radii.data(), o.Radii.data(), 4) ||
      !sameAffine(Transform, o.Transform) || Continuous != o.Continuous || Paint != o.Paint ||
      !sameFloats(Gradient.data(), o.Gradient.data(), 4) || !(Color == o.Color) ||
      !(Color2 == o.Color2) || Mask != o.Mask || !sameRect(MaskSrc, o.MaskSrc) ||
      MaskVersion != o.MaskVersion || Stops.size() != o.Stops.size()) {
    return false;
  }
  for (std::size_t i = 0; i < Stops.size(); i++) {
    if (!(Stops[i].Color == o.Stops[i].Color) || !(Stops[i].At == o.Stops[i].At)) return false;
  }
  return true;
}

bool Reshaped(const Scene& s, const Op& op) {
  if (notPureTranslation(op.Transform)) return true;
  std::int64_t start = 0, end = 0;
  if (op.Kind == KindGlyphs) {
    start = op.Start, end = op.End;
  } else if (op.Kind == KindEffect && op.Start >= 0 && std::size_t(op.Start) < s.Effects.size()) {
    start = s.Effects[std::size_t(op.Start)].Glyphs[0];
    end = s.Effects[std::size_t(op.Start)].Glyphs[1];
  } else {
    return false;
  }
  if (start < 0 || end < start || std::size_t(end) > s.Glyphs.size()) return false;
  for (std::int64_t i = start; i < end; i++) {
    if (notPureTranslation(s.Glyphs[std::size_t(i)].Transform)) return true;
  }
  return false;
}

bool ClipCorners::CornerClip::cuts(const scene::Rect& a) const {
  for (int i = 0; i < 4; i++) {
    float r = reach[i];
    if (!(r > 0)) continue;
    float sx = (i == 1 || i == 2) ? rect.X + rect.W - r : rect.X;
    float sy = (i >= 2) ? rect.Y + rect.H - r : rect.Y;
    if (a.X < sx + r && a.X + a.W > sx && a.Y < sy + r && a.Y + a.H > sy) return true;
  }
  return false;
}

std::int64_t ClipCorners::Push(const Op& op) {
  Op m = MovedClipOp(op);
  scene::Rect area = m.Transform.Bounds(m.Rect.X, m.Rect.Y, m.Rect.W, m.Rect.H);
  if (!open_.empty()) area = area.Intersect(open_.back().area);
  std::int64_t result = -1;
  if (!area.Empty()) {
    for (std::int64_t i = std::int64_t(open_.size()) - 1; i >= 0; i--) {
      if (open_[std::size_t(i)].cuts(area)) {
        result = i;
        break;
      }
    }
  }
  CornerClip c;
  c.area = area;
  if (!m.Transform.Set) {
    c.rect = m.Rect;
    std::array<float, 4> radii = FitRadii(m.Rect, m.Radii);
    for (int i = 0; i < 4; i++) {
      c.reach[i] = radii[i] > 0 ? radii[i] * (m.Continuous ? 1.5286649f : 1.0f) + 1 : 0;
    }
  }
  open_.push_back(c);
  return result;
}

}  // namespace vantu::scene
