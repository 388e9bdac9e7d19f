#include "vantu/internal/scene/damage.h"

#include <algorithm>
#include <cmath>

#include "base/numconv.h"
#include "vantu/internal/scene/atlas.h"
#include "vantu/internal/scene/effect.h"

namespace vantu::scene {
namespace {

// Floats compare numerically: a NaN is never the same, 0 equals -0.
bool eq(float a, float b) { return a == b; }
template <std::size_t N>
bool eq(const std::array<float, N>& a, const std::array<float, N>& b) {
  for (std::size_t i = 0; i < N; i++) {
    if (!(a[i] == b[i])) return false;
  }
  return true;
}
bool eq(const Rect& a, const Rect& b) {
  return a.X == b.X && a.Y == b.Y && a.W == b.W && a.H == b.H;
}
bool eq(const Affine& a, const Affine& b) {
  return a.A == b.A && a.B == b.B && a.C == b.C && a.D == b.D && a.X == b.X && a.Y == b.Y &&
         a.G == b.G && a.H == b.H && a.Set == b.Set && a.Behind == b.Behind;
}
bool eq(const TextParams& a, const TextParams& b) {
  return eq(a.GammaRatios, b.GammaRatios) && a.Contrast == b.Contrast &&
         a.SubpixelContrast == b.SubpixelContrast;
}
bool eq(const WideColors& a, const WideColors& b) {
  return eq(a.Color, b.Color) && eq(a.Color2, b.Color2) && eq(a.Border, b.Border) && a.Set == b.Set;
}

std::uint64_t imageID(const Image* img) { return img ? img->ID() : 0; }

// Every field but Start, End, Stops and Wide, and the image by identity.
bool sameFields(const Op& a, std::uint64_t aImage, const Op& b) {
  return a.Kind == b.Kind && eq(a.Rect, b.Rect) && eq(a.Transform, b.Transform) &&
         eq(a.Radii, b.Radii) && a.Continuous == b.Continuous && a.Color == b.Color &&
         a.Paint == b.Paint && a.Color2 == b.Color2 && eq(a.Gradient, b.Gradient) &&
         eq(a.Border, b.Border) && a.BorderColor == b.BorderColor && a.Dashed == b.Dashed &&
         a.BorderPaint == b.BorderPaint && a.Inset == b.Inset && eq(a.Blur, b.Blur) &&
         eq(a.Cast, b.Cast) && eq(a.CastRadii, b.CastRadii) && aImage == imageID(b.Image) &&
         eq(a.Src, b.Src) && a.Grayscale == b.Grayscale && a.Pixelated == b.Pixelated &&
         eq(a.Opacity, b.Opacity);
}

bool sameGlyphExceptWide(const Glyph& a, const Glyph& b) {
  return eq(a.Transform, b.Transform) && a.X == b.X && a.Y == b.Y && a.W == b.W && a.H == b.H &&
         a.U == b.U && a.V == b.V && a.UW == b.UW && a.VH == b.VH && a.Color == b.Color &&
         a.Colored == b.Colored && a.Subpixel == b.Subpixel && a.Thin == b.Thin;
}

std::int64_t floorInt(float v) { return base::SaturatedInt<std::int64_t>(std::floor(v)); }
std::int64_t ceilInt(float v) { return base::SaturatedInt<std::int64_t>(std::ceil(v)); }

IRect ordered(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) {
  return IRect{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
}

// The glyph range an operation draws through: a run's own, or a masked effect's.
bool glyphRange(const Op& op, const std::vector<EffectOp>& effects, std::int64_t* start,
                std::int64_t* end) {
  if (op.Kind == KindGlyphs) {
    *start = op.Start, *end = op.End;
    return true;
  }
  if (op.Kind == KindEffect && op.Start >= 0 && std::size_t(op.Start) < effects.size()) {
    *start = effects[std::size_t(op.Start)].Glyphs[0];
    *end = effects[std::size_t(op.Start)].Glyphs[1];
    return true;
  }
  *start = *end = 0;
  return false;
}

bool stopsValid(const std::array<std::int32_t, 2>& r, std::size_t n) {
  return r[0] >= 0 && r[1] >= r[0] && std::size_t(r[1]) <= n;
}

}  // namespace

IRect Differ::outset(const Rect& r, const Affine& t, float reach) const {
  Rect b = t.Bounds(r.X, r.Y, r.W, r.H);
  return ordered(floorInt(b.X - reach), floorInt(b.Y - reach), ceilInt(b.X + b.W + reach),
                 ceilInt(b.Y + b.H + reach));
}

void Differ::computeBounds(const Scene& s) {
  const std::size_t n = s.Ops.size();
  clips_.clear();
  pushes_.clear();
  corners_.Reset();
  encloses2_.assign(n, false);
  next_.resize(n);
  IRect cur{0, 0, s.Width, s.Height};
  for (std::size_t i = 0; i < n; i++) {
    const Op& op = s.Ops[i];
    float reach = Reach + (op.Transform.Set ? 3.0f : 0.0f);
    IRect b;
    std::int64_t corner = -1;
    switch (op.Kind) {
      case KindFill:
      case KindImage:
      case KindEffect:
      case KindHole:
        b = outset(op.Rect, op.Transform, reach);
        break;
      case KindShadow:
        if (!op.Inset) {
          float e = op.Blur * 1.5f + 1;
          b = outset(Rect{op.Rect.X - e, op.Rect.Y - e, op.Rect.W + 2 * e, op.Rect.H + 2 * e},
                     op.Transform, reach);
        } else {
          b = outset(op.Cast, op.Transform, reach);
        }
        break;
      case KindGlyphs: {
        std::int64_t start = std::max<std::int64_t>(op.Start, 0);
        std::int64_t end = std::min<std::int64_t>(op.End, std::int64_t(s.Glyphs.size()));
        bool gathered = false;
        float minX = 0, minY = 0, maxX = 0, maxY = 0;
        for (std::int64_t g = start; g < end; g++) {
          const Glyph& gl = s.Glyphs[std::size_t(g)];
          float gw = std::max(gl.W, float(gl.UW)), gh = std::max(gl.H, float(gl.VH));
          if (gl.Transform.Set) {
            Affine t = op.Transform.Mul(gl.Transform);
            b = b.Union(outset(Rect{gl.X, gl.Y, gw, gh}, t, Reach + (t.Set ? 3.0f : 0.0f)));
            continue;
          }
          if (!gathered) {
            minX = gl.X, minY = gl.Y, maxX = gl.X + gw, maxY = gl.Y + gh;
            gathered = true;
          } else {
            minX = std::min(minX, gl.X), minY = std::min(minY, gl.Y);
            maxX = std::max(maxX, gl.X + gw), maxY = std::max(maxY, gl.Y + gh);
          }
        }
        if (gathered) {
          if (op.Transform.Set) {
            b = b.Union(outset(Rect{minX, minY, maxX - minX, maxY - minY}, op.Transform, reach));
          } else {
            b = b.Union(ordered(floorInt(minX - Reach), floorInt(minY - Reach),
                                ceilInt(maxX + Reach), ceilInt(maxY + Reach)));
          }
        }
        break;
      }
      case KindPushClip:
        b = outset(op.Rect, op.Transform, reach);
        clips_.push_back(cur);
        pushes_.push_back(std::int64_t(i));
        cur = cur.Intersect(b);
        corner = corners_.Push(op);
        break;
      case KindPopClip:
        if (!clips_.empty()) {
          cur = clips_.back();
          clips_.pop_back();
          pushes_.pop_back();
          corners_.Pop();
        }
        break;
      default:
        break;
    }
    bool mark =
        (op.Kind == KindPushClip && corner >= 0) || (op.Kind != KindPopClip && Reshaped(s, op));
    if (mark) {
      std::int64_t k = std::int64_t(pushes_.size()) - (op.Kind == KindPushClip ? 2 : 1);
      for (; k >= 0; k--) {
        std::size_t p = std::size_t(pushes_[std::size_t(k)]);
        if (encloses2_[p]) break;
        encloses2_[p] = true;
      }
    }
    IRect clipped = b.Intersect(cur);
    next_[i] = clipped.Empty() ? IRect{} : clipped;
  }
}

bool Differ::atlasChanges(const AtlasMark& mark, const Atlas* atlas,
                          std::vector<IRect>* changes) const {
  changes->clear();
  if (mark.id == 0) return atlas == nullptr;
  if (!atlas || atlas->ID() != mark.id) return false;
  bool whole;
  *changes = atlas->Changes(mark.gen, mark.version, &whole);
  return !whole;
}

void Differ::add(std::vector<IRect>& list, const IRect& r) {
  if (r.Empty()) return;
  for (IRect& d : list) {
    IRect grown{d.X0 - 8, d.Y0 - 8, d.X1 + 8, d.Y1 + 8};
    if (grown.Overlaps(r)) {
      d = d.Union(r);
      return;
    }
  }
  list.push_back(r);
  if (list.size() > 8) {
    IRect all;
    for (const IRect& d : list) all = all.Union(d);
    list.assign(1, all);
  }
}

const std::vector<IRect>& Differ::Diff(const Scene& s, bool* ok) {
  computeBounds(s);
  pre_ = suf_ = n_ = 0;
  m_ = std::int64_t(s.Ops.size());
  damage_.clear();
  *ok = false;
  if (!valid_ || s.Width != w_ || s.Height != h_ || !(s.Clear == clear_) || !eq(s.Text, text_)) {
    return damage_;
  }
  if (!atlasChanges(mask_, s.MaskAtlas.get(), &maskChanges_) ||
      !atlasChanges(color_, s.ColorAtlas.get(), &colorChanges_)) {
    return damage_;
  }
  const std::int64_t n = std::int64_t(ops_.size()), m = m_;
  std::int64_t pre = 0;
  while (pre < n && pre < m && same(std::size_t(pre), s, std::size_t(pre))) pre++;
  std::int64_t suf = 0;
  while (suf < n - pre && suf < m - pre &&
         same(std::size_t(n - 1 - suf), s, std::size_t(m - 1 - suf))) {
    suf++;
  }
  pre_ = pre, suf_ = suf, n_ = n;
  if (n != m) {
    for (std::int64_t i = pre; i < n - suf; i++) add(damage_, bounds_[std::size_t(i)]);
    for (std::int64_t i = pre; i < m - suf; i++) add(damage_, next_[std::size_t(i)]);
  } else {
    for (std::int64_t i = pre; i < n - suf; i++) {
      if (same(std::size_t(i), s, std::size_t(i))) continue;
      add(damage_, bounds_[std::size_t(i)]);
      add(damage_, next_[std::size_t(i)]);
    }
  }
  *ok = true;
  return damage_;
}

bool Differ::same(std::size_t i, const Scene& s, std::size_t j) const {
  const Op& a = ops_[i];
  const Op& b = s.Ops[j];
  std::int64_t as = 0, ae = 0, bs = 0, be = 0;
  if (a.Kind == KindGlyphs && b.Kind == KindGlyphs) {
    as = a.Start, ae = a.End, bs = b.Start, be = b.End;
  } else if (a.Kind == KindEffect && b.Kind == KindEffect && a.Start >= 0 &&
             std::size_t(a.Start) < effects_.size() && b.Start >= 0 &&
             std::size_t(b.Start) < s.Effects.size()) {
    glyphRange(a, effects_, &as, &ae);
    glyphRange(b, s.Effects, &bs, &be);
  }
  if (!sameFields(a, imageIDs_[i], b)) return false;
  if (b.Kind == KindPushClip && encloses_[i] != encloses2_[j]) return false;

  std::int64_t an = a.Stops[1] - a.Stops[0], bn = b.Stops[1] - b.Stops[0];
  if (an != bn) return false;
  if (an > 0) {
    if (!stopsValid(a.Stops, stops_.size()) || !stopsValid(b.Stops, s.Stops.size())) return false;
    for (std::int64_t k = 0; k < an; k++) {
      const Stop& x = stops_[std::size_t(a.Stops[0] + k)];
      const Stop& y = s.Stops[std::size_t(b.Stops[0] + k)];
      if (!(x.Color == y.Color) || !(x.At == y.At)) return false;
    }
  }
  if (Wide) {
    if ((a.Wide == 0) != (b.Wide == 0)) return false;
    if (a.Wide != 0) {
      if (a.Wide > wide_.size() || b.Wide > s.Wide.size()) return false;
      if (!eq(wide_[a.Wide - 1u], s.Wide[b.Wide - 1u])) return false;
    }
  }
  if (!sameGlyphs(as, ae, s, bs, be)) return false;
  switch (b.Kind) {
    case KindImage:
    case KindPushClip:
      return !b.Image || versions_[i] == b.Image->Version();
    case KindEffect:
      if (a.Start < 0 || std::size_t(a.Start) >= effects_.size() || b.Start < 0 ||
          std::size_t(b.Start) >= s.Effects.size()) {
        return false;
      }
      return effects_[std::size_t(a.Start)].Same(s.Effects[std::size_t(b.Start)]);
    default:
      return true;
  }
}

bool Differ::sameGlyphs(std::int64_t oldStart, std::int64_t oldEnd, const Scene& s,
                        std::int64_t newStart, std::int64_t newEnd) const {
  if (oldEnd - oldStart != newEnd - newStart) return false;
  if (oldEnd <= oldStart) return true;
  if (oldStart < 0 || std::size_t(oldEnd) > glyphs_.size() || newStart < 0 ||
      std::size_t(newEnd) > s.Glyphs.size()) {
    return false;
  }
  for (std::int64_t k = 0; k < oldEnd - oldStart; k++) {
    const Glyph& a = glyphs_[std::size_t(oldStart + k)];
    const Glyph& b = s.Glyphs[std::size_t(newStart + k)];
    if (!sameGlyphExceptWide(a, b)) return false;
    if (Wide) {
      if ((a.Wide == 0) != (b.Wide == 0)) return false;
      if (a.Wide != 0 && (a.Wide > wide_.size() || b.Wide > s.Wide.size() ||
                          !eq(wide_[a.Wide - 1u], s.Wide[b.Wide - 1u]))) {
        return false;
      }
    }
    IRect slot{b.U, b.V, std::int64_t(b.U) + b.UW, std::int64_t(b.V) + b.VH};
    const std::vector<IRect>& changed = b.Colored ? colorChanges_ : maskChanges_;
    for (const IRect& c : changed) {
      if (!c.Empty() && c.Overlaps(slot)) return false;
    }
  }
  return true;
}

bool Differ::Match(std::int64_t i, std::int64_t* j) const {
  *j = 0;
  if (i < 0) return false;
  if (i < pre_) {
    *j = i;
    return true;
  }
  if (m_ - suf_ <= i && i < m_) {
    *j = i - m_ + n_;
    return true;
  }
  if (n_ == m_ && i < m_) {
    *j = i;
    return true;
  }
  return false;
}

std::vector<IRect> Differ::AddBackdrops(const Scene& s, std::vector<IRect> damage) const {
  if (s.Effects.empty() || damage.empty()) return damage;
  for (bool changed = true; changed;) {
    changed = false;
    for (std::size_t i = 0; i < s.Ops.size() && i < next_.size(); i++) {
      const Op& op = s.Ops[i];
      if (op.Kind != KindEffect || op.Start < 0 || std::size_t(op.Start) >= s.Effects.size() ||
          next_[i].Empty()) {
        continue;
      }
      const EffectOp& e = s.Effects[std::size_t(op.Start)];
      if (!e.Effect || !e.Effect->Backdrop) continue;
      Backdrop d =
          BackdropOf(s, s.Width, s.Height,
                     op.Transform.Bounds(op.Rect.X, op.Rect.Y, op.Rect.W, op.Rect.H), e.Blur);
      IRect u = next_[i].Union(d.Area);
      for (const IRect& r : damage) {
        if (r.Empty() || !r.Overlaps(u) || r.Contains(u)) continue;
        add(damage, u);
        changed = true;
        break;
      }
    }
    for (std::size_t a = 0; a < damage.size(); a++) {
      for (std::size_t b = a + 1; b < damage.size();) {
        if (!damage[a].Empty() && !damage[b].Empty() && damage[a].Overlaps(damage[b])) {
          damage[a] = damage[a].Union(damage[b]);
          damage.erase(damage.begin() + std::ptrdiff_t(b));
          b = a + 1;
          changed = true;
        } else {
          b++;
        }
      }
    }
  }
  return damage;
}

void Differ::Remember(const Scene& s) {
  // Without a Diff of this scene first, its bounds are not at hand: work them out here rather
  // than remember another scene's.
  if (next_.size() != s.Ops.size()) computeBounds(s);
  valid_ = true;
  w_ = s.Width, h_ = s.Height, clear_ = s.Clear, text_ = s.Text;
  ops_.assign(s.Ops.begin(), s.Ops.end());
  imageIDs_.resize(ops_.size());
  versions_.resize(ops_.size());
  for (std::size_t i = 0; i < ops_.size(); i++) {
    // The remembered copy keeps only the image's identity and version: the image itself may be
    // gone by the next frame.
    imageIDs_[i] = imageID(ops_[i].Image);
    versions_[i] = ops_[i].Image ? ops_[i].Image->Version() : 0;
    ops_[i].Image = nullptr;
  }
  glyphs_.assign(s.Glyphs.begin(), s.Glyphs.end());
  stops_.assign(s.Stops.begin(), s.Stops.end());
  if (Wide) {
    wide_.assign(s.Wide.begin(), s.Wide.end());
  } else {
    wide_.clear();
  }
  effects_.resize(s.Effects.size());
  std::copy(s.Effects.begin(), s.Effects.end(), effects_.begin());
  std::swap(bounds_, next_);
  std::swap(encloses_, encloses2_);
  auto mark = [](const std::shared_ptr<Atlas>& a) {
    return a ? AtlasMark{a->ID(), a->Generation(), a->Version()} : AtlasMark{};
  };
  mask_ = mark(s.MaskAtlas);
  color_ = mark(s.ColorAtlas);
}

void Differ::Release() {
  float reach = Reach;
  bool wide = Wide;
  *this = Differ{};
  Reach = reach;
  Wide = wide;
}

}  // namespace vantu::scene
