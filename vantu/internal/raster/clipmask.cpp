// Clip masks: the coverage of a stack of clip shapes, each optionally transformed and weighted by
// a paint or a mask image, drawn into an image for the GPU renderer; and the paint and mask-image
// weight that the software renderer's own clips share.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

#include "vantu/internal/raster/raster_internal.h"

namespace vantu::raster {
namespace {

constexpr std::int64_t kMaskPixelsPerWorker = 131072;

struct MaskClip {
  Shape shape;
  scene::Affine transform, inverse;
  bool valid = true;
  ClipMasking mask;
  bool masked = false;
  std::int64_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
};

struct ClipMasker {
  scene::Image* dst = nullptr;
  IRect area;
  std::vector<MaskClip> clips;
  bool transformed = false;

  void row(std::int64_t y) const {
    std::uint8_t* out = dst->Pix.data() + y * (area.X1 - area.X0) * 4;
    const std::int64_t W = area.X1 - area.X0;
    const std::int64_t Y = area.Y0 + y;
    std::int64_t left = area.X0, right = area.X1, s0 = area.X0, s1 = area.X1;
    for (const MaskClip& c : clips) {
      if (!c.valid || Y < c.y0 || Y >= c.y1) {
        std::memset(out, 0, std::size_t(W * 4));
        return;
      }
      left = std::max(left, c.x0);
      right = std::min(right, c.x1);
      if (!c.transform.Set && !c.masked) {
        std::int64_t a, b;
        SolidSpan(c.shape, float(Y), float(Y) + 1, &a, &b);
        s0 = std::max(s0, a), s1 = std::min(s1, b);
      }
    }
    if (left >= right) {
      std::memset(out, 0, std::size_t(W * 4));
      return;
    }
    if (s0 >= s1) s0 = s1 = area.X0;
    std::memset(out, 0, std::size_t((left - area.X0) * 4));
    std::memset(out + (right - area.X0) * 4, 0, std::size_t((area.X1 - right) * 4));
    static const std::uint8_t kOpaque[4] = {0, 0, 0, 255};
    for (std::int64_t x = left; x < right; x++) {
      const bool solid = s0 <= x && x < s1;
      std::uint8_t* p = out + (x - area.X0) * 4;
      if (solid && !transformed) {
        FillRect(p, s1 - x, 1, 0, kOpaque);
        x = s1 - 1;
        continue;
      }
      float C = 1;
      const float cx = float(x) + 0.5f, cy = float(Y) + 0.5f;
      for (const MaskClip& c : clips) {
        if (!c.transform.Set && !c.masked && solid) continue;
        C *= TransformedCoverage(c.shape, c.transform, cx, cy, c.inverse);
        if (c.masked && C > 0) C *= c.mask.atFrame(c.transform, cx, cy, c.inverse);
        if (!(C > 0)) break;
      }
      p[0] = p[1] = p[2] = 0;
      p[3] = to8(C);
    }
  }
};

}  // namespace

ClipMasking NewClipMasking(const scene::ClipShape& cs) {
  ClipMasking m;
  if (cs.Paint != scene::PaintSolid) {
    scene::Op op;
    op.Kind = scene::KindFill;
    op.Rect = cs.Rect;
    op.Paint = cs.Paint;
    op.Gradient = cs.Gradient;
    op.Color = cs.Color;
    op.Color2 = cs.Color2;
    if (scene::HasStops(cs.Paint)) op.Stops = {0, std::int32_t(cs.Stops.size())};
    m.paint = NewPainter(op, cs.Stops, 1);
    m.painted = true;
  }
  if (cs.MaskImage && cs.MaskImage->W > 0 && cs.MaskImage->H > 0) {
    m.img = cs.MaskImage;
    m.src = cs.MaskSrc;
    m.dst = cs.Rect;
  }
  return m;
}

float ClipMasking::at(float x, float y) const {
  float w = 1;
  if (painted) w = paint.at(x, y)[3];
  if (!img) return w;
  if (!(dst.W > 0) || !(dst.H > 0)) return 0;
  if (x < dst.X || y < dst.Y || x >= dst.X + dst.W || y >= dst.Y + dst.H) return 0;
  const float u = (x - dst.X) * src.W / dst.W + src.X;
  const float v = (y - dst.Y) * src.H / dst.H + src.Y;
  scene::Rect r = src;
  if (r.W < 0) r.X += r.W, r.W = -r.W;
  if (r.H < 0) r.Y += r.H, r.H = -r.H;
  return w * Sample(*img, u, v, r)[3];
}

float ClipMasking::atFrame(const scene::Affine& t, float x, float y,
                           const scene::Affine& inv) const {
  if (!t.Set) return at(x, y);
  if (!inv.Set) return 0;
  float px, py;
  inv.Point(x, y, &px, &py);
  if (t.Perspective() && t.W(px, py) <= 0) return 0;
  return at(px, py);
}

std::shared_ptr<scene::Image> ClipMask(std::shared_ptr<scene::Image> img,
                                       const std::vector<scene::ClipShape>& shapes,
                                       std::int64_t minX, std::int64_t minY, std::int64_t maxX,
                                       std::int64_t maxY, Team* team) {
  const std::int64_t W = std::max<std::int64_t>(maxX - minX, 0);
  const std::int64_t H = std::max<std::int64_t>(maxY - minY, 0);
  if (!img) {
    auto made = scene::NewImageRGBA(W, H);
    if (!made) return nullptr;
    img = *made;
  } else if (img->W != W || img->H != H) {
    if (!img->Resize(W, H)) return nullptr;
  }
  ClipMasker m;
  m.dst = img.get();
  m.area = IRect{minX, minY, minX + W, minY + H};
  m.clips.reserve(shapes.size());
  for (const scene::ClipShape& cs : shapes) {
    MaskClip c;
    c.shape = NewShape(cs.Rect, scene::Corners(cs.Rect, cs.Radii, cs.Continuous));
    c.transform = cs.Transform;
    c.valid = cs.Transform.Inverse(&c.inverse);
    c.mask = NewClipMasking(cs);
    c.masked = cs.Masks();
    if (cs.Transform.Perspective()) {
      c.x0 = c.y0 = std::numeric_limits<std::int64_t>::min();
      c.x1 = c.y1 = std::numeric_limits<std::int64_t>::max();
    } else {
      const scene::Rect b = cs.Transform.Bounds(cs.Rect.X, cs.Rect.Y, cs.Rect.W, cs.Rect.H);
      c.x0 = floorI(b.X) - 3, c.y0 = floorI(b.Y) - 3;
      c.x1 = ceilI(b.X + b.W) + 3, c.y1 = ceilI(b.Y + b.H) + 3;
    }
    if (cs.Transform.Set || c.masked) m.transformed = true;
    m.clips.push_back(c);
  }
  unsigned hw = std::thread::hardware_concurrency();
  const std::int64_t procs = hw == 0 ? 1 : std::int64_t(hw);
  const std::int64_t workers = std::min({W * H / kMaskPixelsPerWorker, procs, std::int64_t(8)});
  if (workers > 1) {
    Team& t = team ? *team : Team::Default();
    t.Run(int(workers), H, [&m](int, std::int64_t y) { m.row(y); });
  } else {
    for (std::int64_t y = 0; y < H; y++) m.row(y);
  }
  img->Changed();
  return img;
}

}  // namespace vantu::raster
