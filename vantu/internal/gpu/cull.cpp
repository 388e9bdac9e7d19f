// Occlusion culling: operations hidden under a later opaque plain fill are skipped.
#include <algorithm>
#include <cmath>

#include "base/numconv.h"
#include "vantu/internal/gpu/gpu.h"

namespace vantu::gpu {

namespace {

constexpr int kMaxOccluders = 8;

float cullMargin(const scene::Affine& t) { return t.Set ? 3 : 1; }

scene::Rect boundsOf(const scene::Affine& t, const scene::Rect& r) {
  return t.Set ? t.Bounds(r.X, r.Y, r.W, r.H) : r;
}

bool possibleOccluder(const scene::Op& op) {
  return op.Kind == scene::KindFill && op.Paint == scene::PaintSolid && op.Color.A == 255 &&
         !op.Transform.Set && (op.Opacity == 0 || op.Opacity == 1);
}

bool containsScissor(const Scissor& o, const Scissor& v) {
  return o.Left <= v.Left && o.Top <= v.Top && v.Right <= o.Right && v.Bottom <= o.Bottom;
}

}  // namespace

Scissor Builder::visibleOf(const Scissor& sc, const scene::Rect& b, float margin) {
  if (sc.Empty()) return {};
  Scissor g = ScissorOf(double(b.X) - margin, double(b.Y) - margin, double(b.X) + b.W + margin,
                        double(b.Y) + b.H + margin);
  Scissor v = Intersect(g, sc);
  if (v.Empty()) return {};
  return v;
}

Scissor Builder::occluderOf(const scene::Scene& s, const scene::Op& op, const ClipEntry& c) const {
  if (op.Transform.Set || op.Paint != scene::PaintSolid || op.Color.A != 255 ||
      !(op.Opacity == 0 || op.Opacity == 1) || c.masked || c.radii != F4{} || c.scissor.Empty()) {
    return {};
  }
  if (const scene::WideColors* w = wideOf(s, op);
      w && (w->Set & scene::WideColor) && w->Color[3] != 1) {
    return {};
  }
  F4 radii = scene::Corners(op.Rect, op.Radii, op.Continuous);
  float m = 0;
  for (float v : radii) m = std::max(m, std::fabs(v));
  double e = op.Continuous ? 2 + double(m) * 1.7 : 2 + double(m);
  const scene::Rect& r = op.Rect;
  double l = std::ceil(r.X + e), t = std::ceil(r.Y + e);
  double rt = std::floor(double(r.X) + r.W - e), bt = std::floor(double(r.Y) + r.H - e);
  F4 w{};
  if (op.BorderColor.A != 0) w = op.Border;
  if (scene::HasBorder(w)) {
    double g = std::ceil(std::max({w[0], w[1], w[2], w[3]}));
    l += g, t += g, rt -= g, bt -= g;
  }
  const Scissor& sc = c.scissor;
  if (radii == F4{}) {
    if (r.X <= sc.Left && w[3] == 0) l = sc.Left;
    if (r.Y <= sc.Top && w[0] == 0) t = sc.Top;
    if (double(r.X) + r.W >= sc.Right && w[1] == 0) rt = sc.Right;
    if (double(r.Y) + r.H >= sc.Bottom && w[2] == 0) bt = sc.Bottom;
  }
  Scissor box = ScissorOf(l, t, rt, bt);
  box = Intersect(box, sc);
  box = Intersect(box, ScissorOf(std::ceil(c.rect.X), std::ceil(c.rect.Y),
                                 std::floor(double(c.rect.X) + c.rect.W),
                                 std::floor(double(c.rect.Y) + c.rect.H)));
  return box;
}

Scissor Builder::glyphsVisible(const scene::Scene& s, const scene::Op& op,
                               const Scissor& vis) const {
  if (vis.Empty() || op.Start < 0 || op.End <= op.Start || std::size_t(op.End) > s.Glyphs.size()) {
    return {};
  }
  float margin = 1;
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  for (auto k = std::size_t(op.Start); k < std::size_t(op.End); k++) {
    const scene::Glyph& g = s.Glyphs[k];
    scene::Affine t = op.Transform.Mul(g.Transform);
    scene::Rect q{std::round(g.X), std::round(g.Y), float(g.UW), float(g.VH)};
    scene::Rect b = boundsOf(t, q);
    if (t.Set) margin = 3;
    if (k == std::size_t(op.Start)) {
      x0 = b.X, y0 = b.Y, x1 = double(b.X) + b.W, y1 = double(b.Y) + b.H;
    } else {
      x0 = std::min(x0, double(b.X)), y0 = std::min(y0, double(b.Y));
      x1 = std::max(x1, double(b.X) + b.W), y1 = std::max(y1, double(b.Y) + b.H);
    }
  }
  return visibleOf(vis, {float(x0), float(y0), float(x1 - x0), float(y1 - y0)}, margin);
}

void Builder::planCull(const scene::Scene& s) {
  std::size_t n = s.Ops.size();
  culled_.assign(n, false);
  Culled = 0;
  if (NoCull || n <= 1) return;
  if (std::none_of(s.Ops.begin(), s.Ops.end(), possibleOccluder)) return;
  plan_.assign(n, CullInfo{});
  planStack_.clear();
  planStack_.push_back(rootClip(s));
  bool anyOcc = false;
  for (std::size_t i = 0; i < n; i++) {
    const scene::Op& op = s.Ops[i];
    const ClipEntry& top = planStack_.back();
    CullInfo& ci = plan_[i];
    switch (op.Kind) {
      case scene::KindFill:
        if (op.Rect.W <= 0 || op.Rect.H <= 0) break;
        ci.vis = visibleOf(top.scissor, boundsOf(op.Transform, op.Rect), cullMargin(op.Transform));
        ci.occ = occluderOf(s, op, top);
        anyOcc = anyOcc || !ci.occ.Empty();
        break;
      case scene::KindShadow: {
        bool insetCast = op.Inset && op.Cast.W > 0 && op.Cast.H > 0;
        if ((op.Rect.W <= 0 || op.Rect.H <= 0) && !insetCast) break;
        scene::Rect r = op.Inset ? op.Cast : op.Rect;
        float g = 2 * std::max(op.Blur, 0.0f) + 1;
        r = {r.X - g, r.Y - g, r.W + 2 * g, r.H + 2 * g};
        ci.vis = visibleOf(top.scissor, boundsOf(op.Transform, r), cullMargin(op.Transform));
        break;
      }
      case scene::KindGlyphs:
        ci.vis = top.scissor;
        break;
      case scene::KindPushClip: {
        ClipEntry c = pushed(s, top, op, i);
        planStack_.push_back(std::move(c));
        break;
      }
      case scene::KindPopClip:
        if (planStack_.size() > 1) planStack_.pop_back();
        break;
      case scene::KindEffect:
        if (op.Start >= 0 && std::size_t(op.Start) < s.Effects.size()) {
          const auto& e = s.Effects[std::size_t(op.Start)].Effect;
          ci.barrier = e && e->Backdrop;
        }
        break;
      case scene::KindImage:
      case scene::KindHole:
        if (op.Rect.W > 0 && op.Rect.H > 0) {
          ci.vis =
              visibleOf(top.scissor, boundsOf(op.Transform, op.Rect), cullMargin(op.Transform));
        }
        break;
      default:
        break;
    }
  }
  if (!anyOcc) return;
  Scissor occ[kMaxOccluders];
  std::int64_t area[kMaxOccluders];
  int count = 0;
  for (std::size_t j = n; j-- > 0;) {
    const CullInfo& ci = plan_[j];
    if (ci.barrier) {
      count = 0;
      continue;
    }
    if (count > 0) {
      Scissor vis = ci.vis;
      if (s.Ops[j].Kind == scene::KindGlyphs) vis = glyphsVisible(s, s.Ops[j], vis);
      if (!vis.Empty()) {
        for (int k = 0; k < count; k++) {
          if (containsScissor(occ[k], vis)) {
            culled_[j] = true;
            Culled++;
            break;
          }
        }
      }
    }
    if (ci.occ.Empty()) continue;
    std::int64_t a = Area(ci.occ);
    if (count < kMaxOccluders) {
      occ[count] = ci.occ;
      area[count++] = a;
      continue;
    }
    int smallest = 0;
    for (int k = 1; k < count; k++) {
      if (area[k] < area[smallest]) smallest = k;
    }
    if (area[smallest] < a) occ[smallest] = ci.occ, area[smallest] = a;
  }
}

}  // namespace vantu::gpu
