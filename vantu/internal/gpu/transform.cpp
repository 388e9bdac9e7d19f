// Clip preparation: the transform rows of every instance and how its pixels are clipped, by the
// scissor alone, by one analytic rounded rectangle, or by a clip-mask texture kept between frames.
#include <algorithm>
#include <cmath>

#include "base/numconv.h"
#include "vantu/internal/gpu/gpu.h"
#include "vantu/internal/raster/raster.h"

namespace vantu::gpu {

namespace {

constexpr float kContinuousExtent = 1.528665f;

bool hasRadius(const F4& r) { return r[0] != 0 || r[1] != 0 || r[2] != 0 || r[3] != 0; }
bool negativeRadius(const F4& r) { return r[0] < 0 || r[1] < 0 || r[2] < 0 || r[3] < 0; }

bool integerClip(const ClipEntry& c) {
  const scene::Rect& r = c.rect;
  return !hasRadius(c.radii) && std::floor(r.X) == r.X && std::floor(r.Y) == r.Y &&
         std::floor(r.X + r.W) == r.X + r.W && std::floor(r.Y + r.H) == r.Y + r.H;
}

bool overlaps(const scene::Rect& a, const scene::Rect& b) {
  float x0 = std::max(a.X, b.X), y0 = std::max(a.Y, b.Y);
  float x1 = std::min(a.X + a.W, b.X + b.W), y1 = std::min(a.Y + a.H, b.Y + b.H);
  return x1 > x0 && y1 > y0;
}

bool pureTranslation(const scene::Affine& t) {
  return t.A == 1 && t.B == 0 && t.C == 0 && t.D == 1 && t.G == 0 && t.H == 0;
}

bool sameAffine(const scene::Affine& a, const scene::Affine& b) {
  return a.A == b.A && a.B == b.B && a.C == b.C && a.D == b.D && a.X == b.X && a.Y == b.Y &&
         a.G == b.G && a.H == b.H && a.Set == b.Set && a.Behind == b.Behind;
}

F4 areaFloats(const Scissor& s) {
  return {float(s.Left), float(s.Top), float(std::int64_t(s.Right) - s.Left),
          float(std::int64_t(s.Bottom) - s.Top)};
}

}  // namespace

std::array<scene::Rect, 4> Builder::clipCornerBounds(const ClipEntry& c) {
  std::array<scene::Rect, 4> out{};
  for (int i = 0; i < 4; i++) {
    float r = c.radii[std::size_t(i)];
    if (r == 0) continue;
    float f = r < 0 ? 1 + kContinuousExtent * std::fabs(r) : 1 + r;
    float x = (i == 0 || i == 3) ? c.rect.X : c.rect.X + c.rect.W - f;
    float y = (i == 0 || i == 1) ? c.rect.Y : c.rect.Y + c.rect.H - f;
    out[std::size_t(i)] = {x, y, f, f};
  }
  return out;
}

bool Builder::clipOpaqueWithin(const ClipEntry& c, const scene::Rect& r) {
  const scene::Rect& k = c.rect;
  if (!(r.X >= k.X && r.Y >= k.Y && r.X + r.W <= k.X + k.W && r.Y + r.H <= k.Y + k.H)) {
    return false;
  }
  for (const scene::Rect& q : clipCornerBounds(c)) {
    if (q.W > 0 && q.H > 0 && overlaps(q, r)) return false;
  }
  return true;
}

std::optional<ClipEntry> Builder::intersectAnalyticClip(const scene::Rect& s, const ClipEntry& r) {
  const scene::Rect& e = r.rect;
  float x0 = std::max(s.X, e.X), y0 = std::max(s.Y, e.Y);
  float x1 = std::min(s.X + s.W, e.X + e.W), y1 = std::min(s.Y + s.H, e.Y + e.H);
  if (!(x1 - x0 >= 1) || !(y1 - y0 >= 1)) return std::nullopt;
  auto lowSide = [](float ev, float sv) {
    return !((ev >= sv && sv > std::floor(ev)) || (sv > ev && std::floor(sv) < std::ceil(ev)));
  };
  auto highSide = [](float ev, float sv) {
    return !((ev <= sv && std::ceil(ev) > sv) || (sv < ev && std::ceil(sv) > std::floor(ev)));
  };
  if (!lowSide(e.X, s.X) || !lowSide(e.Y, s.Y) || !highSide(e.X + e.W, s.X + s.W) ||
      !highSide(e.Y + e.H, s.Y + s.H)) {
    return std::nullopt;
  }
  scene::Rect p{std::floor(x0), std::floor(y0), std::ceil(x1) - std::floor(x0),
                std::ceil(y1) - std::floor(y0)};
  bool cutL = x0 != e.X, cutR = x1 != e.X + e.W, cutT = y0 != e.Y, cutB = y1 != e.Y + e.H;
  const bool cut[4] = {cutL || cutT, cutR || cutT, cutR || cutB, cutL || cutB};
  auto corners = clipCornerBounds(r);
  ClipEntry out = r;
  for (std::size_t i = 0; i < 4; i++) {
    const scene::Rect& q = corners[i];
    if (r.radii[i] == 0) continue;
    if (cut[i]) {
      if (overlaps(q, p)) return std::nullopt;
      out.radii[i] = 0;
    } else if (q.W > (x1 - x0) / 2 || q.H > (y1 - y0) / 2) {
      return std::nullopt;
    }
  }
  out.rect = {x0, y0, x1 - x0, y1 - y0};
  return out;
}

std::optional<ClipEntry> Builder::analyticClip() const {
  const Scissor& ts = stack_.back().scissor;
  scene::Rect t{float(ts.Left), float(ts.Top), float(std::int64_t(ts.Right) - ts.Left),
                float(std::int64_t(ts.Bottom) - ts.Top)};
  const ClipEntry* sq = nullptr;
  const ClipEntry* rd = nullptr;
  for (const ClipEntry& c : stack_) {
    if (negativeRadius(c.radii) && !contClips_) return std::nullopt;
    if (integerClip(c) || clipOpaqueWithin(c, t)) continue;
    if (hasRadius(c.radii)) {
      if (rd) return std::nullopt;
      rd = &c;
    } else {
      if (sq) return std::nullopt;
      sq = &c;
    }
  }
  if (rd && sq) return intersectAnalyticClip(sq->rect, *rd);
  if (rd) return *rd;
  if (sq) return *sq;
  ClipEntry c;
  c.rect = t;
  return c;
}

bool Builder::prepare(Instance& inst, const scene::Affine& transform, ClipEntry& c) {
  preparedMask_ = 0;
  scene::Affine inv;
  if (c.scissor.Empty() || !(inst.Rect[2] > 0) || !(inst.Rect[3] > 0)) return false;
  if (transform.Set && !transform.Inverse(&inv)) return false;
  if (transform.Set) {
    inst.Transform0 = {transform.A, transform.C, transform.X, 1};
    inst.Transform1 = {transform.B, transform.D, transform.Y, 0};
    inst.Transform2 = {transform.G, transform.H, transform.Behind ? 1.0f : 0.0f, 0};
  } else {
    inst.Transform0 = {1, 0, 0, 0};
    inst.Transform1 = {0, 1, 0, 0};
    inst.Transform2 = {0, 0, 0, 0};
  }
  inst.Clip = {c.rect.X, c.rect.Y, c.rect.W, c.rect.H};
  inst.ClipRadii = c.radii;
  if (!c.masked) return true;
  if (!c.moved && !c.masks) {
    if (auto a = analyticClip()) {
      inst.Clip = {a->rect.X, a->rect.Y, a->rect.W, a->rect.H};
      inst.ClipRadii = a->radii;
      return true;
    }
  }
  bool reuse = transform.Set && sameAffine(c.shape.Transform, transform);
  float ox = 0, oy = 0;
  if (!c.shape.Transform.Set && (!transform.Set || pureTranslation(transform))) {
    reuse = true;
    if (transform.Set) ox = -transform.X, oy = -transform.Y;
  }
  if (!hasRadius(c.shape.Radii) && !c.shape.Masks() && reuse && stack_.size() > 1 &&
      stack_[stack_.size() - 2].masked) {
    ClipEntry& parent = stack_[stack_.size() - 2];
    Texture t = clipTexture(parent, clipShapes_.size() - 1);
    if (t == 0) return false;
    inst.Clip = {c.rect.X + ox, c.rect.Y + oy, c.rect.W, c.rect.H};
    inst.ClipRadii = areaFloats(parent.maskArea);
    inst.Transform1[3] = float(ClipMaskParent);
    preparedMask_ = t;
    return true;
  }
  Texture t = clipTexture(c, clipShapes_.size());
  if (t == 0) return false;
  inst.Clip = areaFloats(c.maskArea);
  inst.ClipRadii = {};
  inst.Transform1[3] = float(ClipMaskOwn);
  preparedMask_ = t;
  return true;
}

Scissor Builder::maskArea(const Scissor& need, const scene::Image* image, const Scissor& root) {
  if (image && image->W > 0 && image->H > 0 && 4 * Area(need) >= image->W * image->H) {
    auto side = [](std::int64_t have, std::int64_t needed, std::int64_t rootSide) {
      if (have >= needed) return have;
      return std::max(needed, std::min(rootSide, 2 * have));
    };
    std::int64_t w =
        side(image->W, std::int64_t(need.Right) - need.Left, std::int64_t(root.Right) - root.Left);
    std::int64_t h =
        side(image->H, std::int64_t(need.Bottom) - need.Top, std::int64_t(root.Bottom) - root.Top);
    std::int64_t x = std::max(std::min(root.Right - w, std::int64_t(need.Left)), need.Right - w);
    std::int64_t y = std::max(std::min(root.Bottom - h, std::int64_t(need.Top)), need.Bottom - h);
    return {base::SaturatedCast<std::int32_t>(x), base::SaturatedCast<std::int32_t>(y),
            base::SaturatedCast<std::int32_t>(x + w), base::SaturatedCast<std::int32_t>(y + h)};
  }
  return need;
}

Texture Builder::clipTexture(ClipEntry& c, std::size_t nshapes) {
  if (c.maskTexture != 0) return c.maskTexture;
  auto contains = [](const Scissor& a, const Scissor& b) {
    return b.Empty() ||
           (a.Left <= b.Left && a.Top <= b.Top && b.Right <= a.Right && b.Bottom <= a.Bottom);
  };
  ClipMaskSlot* found = nullptr;
  ClipMaskSlot* fallback = nullptr;
  for (ClipMaskSlot& sl : maskSlots_) {
    bool same = sl.shapes.size() == nshapes && contains(sl.area, c.scissor);
    for (std::size_t k = 0; same && k < nshapes; k++) same = sl.shapes[k].Same(clipShapes_[k]);
    if (same) {
      found = &sl;
      break;
    }
    if (!fallback && sl.frame + 1 == frame_ && sl.slot == c.maskSlot) fallback = &sl;
  }
  if (!found) {
    found = fallback;
    if (!found) found = &maskSlots_.emplace_back();
    found->area = maskArea(c.scissor, found->image.get(), stack_.front().scissor);
    std::vector<scene::ClipShape> shapes(clipShapes_.begin(),
                                         clipShapes_.begin() + std::ptrdiff_t(nshapes));
    found->image = raster::ClipMask(found->image, shapes, found->area.Left, found->area.Top,
                                    found->area.Right, found->area.Bottom);
    // The copies outlive this frame's scene: they keep the mask's identity, never its pointer.
    for (scene::ClipShape& sh : shapes) sh.MaskImage = nullptr;
    found->shapes = std::move(shapes);
  }
  found->frame = frame_;
  found->slot = c.maskSlot;
  c.maskArea = found->area;
  c.maskTexture = found->image && imageTexture_ ? imageTexture_(*found->image) : 0;
  return c.maskTexture;
}

void Builder::dropIdleMasks(std::int64_t budget) {
  std::stable_sort(maskSlots_.begin(), maskSlots_.end(),
                   [](const ClipMaskSlot& a, const ClipMaskSlot& b) { return a.frame > b.frame; });
  for (std::size_t k = 0; k < maskSlots_.size(); k++) {
    const ClipMaskSlot& sl = maskSlots_[k];
    if (sl.frame == frame_) continue;
    budget -= sl.image ? std::int64_t(sl.image->Pix.capacity()) : 0;
    if (budget < 0) {
      maskSlots_.erase(maskSlots_.begin() + std::ptrdiff_t(k), maskSlots_.end());
      return;
    }
  }
}

}  // namespace vantu::gpu
