// The frame level: the persistent renderer with its memory and damage tracking, the drawer that
// splits a scene's area into bands for the team, and the whole-scene and layer entry points.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

#include "vantu/internal/raster/pixels.h"
#include "vantu/internal/raster/raster_internal.h"
#include "vantu/internal/scene/fold.h"
#include "vantu/internal/scene/surface.h"

namespace vantu::raster {
namespace {

constexpr std::int64_t kPixelsPerWorker = 131072;

int machineProcs() {
  unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : int(std::min(n, 8u));
}

std::int64_t ceilDiv(std::int64_t a, std::int64_t b) { return (a + b - 1) / b; }

}  // namespace

std::vector<std::uint8_t> Image::RGBA() const {
  std::vector<std::uint8_t> out(std::size_t(W * H * 4));
  for (std::int64_t y = 0; y < H; y++)
    scene::SwapRedBlue(out.data() + y * W * 4, Pix + y * Stride, W);
  return out;
}

void OwnedImage::Resize(std::int64_t w, std::int64_t h) {
  std::size_t n = std::size_t(w * h * 4);
  if (buf_.capacity() < n) {
    std::vector<std::uint8_t> fresh(n);
    buf_.swap(fresh);
  } else {
    buf_.resize(n);
  }
  W = w, H = h, Stride = 4 * w;
  Pix = buf_.data();
}

// How many pixels large opaque solid fills cover within the area, counting only fills that span
// at least minBands bands: whether a segment is worth splitting across the team.
std::int64_t FillWork(const scene::Scene& s, const IRect& area, std::int64_t to,
                      std::int64_t rowsPerBand, std::int64_t minBands, std::int64_t cap) {
  IRect c = area;
  IRect stack[32];
  int depth = 0;
  std::int64_t sum = 0;
  auto outward = [](const scene::Rect& r) {
    return IRect{base::SaturatedInt<std::int64_t>(std::floor(r.X)),
                 base::SaturatedInt<std::int64_t>(std::floor(r.Y)),
                 base::SaturatedInt<std::int64_t>(std::ceil(r.X + r.W)),
                 base::SaturatedInt<std::int64_t>(std::ceil(r.Y + r.H))};
  };
  for (std::int64_t i = 0; i < to && std::size_t(i) < s.Ops.size() && sum < cap; i++) {
    const scene::Op& op = s.Ops[std::size_t(i)];
    switch (op.Kind) {
      case scene::KindPushClip:
        if (depth == 32 || op.Transform.Set) return 0;
        stack[depth++] = c;
        c = (!(op.Rect.W > 0) || !(op.Rect.H > 0)) ? IRect{} : c.Intersect(outward(op.Rect));
        break;
      case scene::KindPopClip:
        if (depth > 0) c = stack[--depth];
        break;
      case scene::KindFill: {
        if (op.Transform.Set || !(op.Rect.W > 0) || !(op.Rect.H > 0) ||
            op.Paint != scene::PaintSolid || op.Color.A == 0) {
          break;
        }
        IRect r = outward(op.Rect).Intersect(c);
        if (r.Empty()) break;
        std::int64_t first = (r.Y0 - area.Y0) / rowsPerBand,
                     last = (r.Y1 - area.Y0 - 1) / rowsPerBand;
        if (last - first + 1 >= minBands) sum += (r.X1 - r.X0) * (r.Y1 - r.Y0);
        break;
      }
      default:
        break;
    }
  }
  return sum;
}

int Drawer::procCount() const { return procs > 0 ? std::min(procs, 8) : machineProcs(); }

void Drawer::restorePixels(const scene::Scene& s, const IRect& area,
                           const std::vector<IRect>& bounds) {
  // Restore is not safe from several bands at once: every image a band may read gets its pixels
  // back here, on the drawing thread, and band code only reads them.
  auto restore = [](scene::Image* img) {
    if (img && img->Pix.empty() && img->Restore) img->Pixels();
  };
  if (area.Empty()) return;
  for (std::size_t i = 0; i < s.Ops.size(); i++) {
    const scene::Op& op = s.Ops[i];
    if (op.Kind == scene::KindPushClip) {
      restore(op.Image);
      continue;
    }
    if (i >= bounds.size() || bounds[i].Empty() || !bounds[i].Overlaps(area)) continue;
    if (op.Kind == scene::KindImage) restore(op.Image);
    if (op.Kind == scene::KindEffect && op.Start >= 0 &&
        std::size_t(op.Start) < s.Effects.size()) {
      for (const auto& img : s.Effects[std::size_t(op.Start)].Images) restore(img.get());
    }
  }
}

void Drawer::draw(const Image& dst, const scene::Scene& scene, const IRect& rect,
                  const std::vector<IRect>& inBounds) {
  const scene::Scene* sp;
  const std::vector<IRect>* bp;
  inst.Split(fold.Fold(scene), inBounds, &sp, &bp);
  const scene::Scene& s = *sp;
  const std::vector<IRect>& bounds = *bp;
  const IRect area = rect.Intersect(IRect{0, 0, dst.W, dst.H});
  restorePixels(s, area, bounds);
  blurImages(s, area, bounds);
  struct Drop {
    std::vector<std::unique_ptr<BlurredImage>>& b;
    ~Drop() { b.clear(); }
  } drop{blurred};
  // Custom effects split the scene into segments drawn one after another: an effect may read
  // what the operations before it drew.
  std::int64_t h = 0;
  scene::EffectPixels* px = nullptr;
  const scene::BackdropImage* b = nullptr;
  for (std::size_t i = 0; i < s.Ops.size(); i++) {
    const scene::Op& op = s.Ops[i];
    if (op.Kind != scene::KindEffect || op.Start < 0 ||
        std::size_t(op.Start) >= s.Effects.size() || i >= bounds.size() || bounds[i].Empty() ||
        !bounds[i].Overlaps(area)) {
      continue;
    }
    const scene::EffectOp& e = s.Effects[std::size_t(op.Start)];
    scene::EffectPixels* next = pixels(e.Effect.get());
    if (!next) continue;
    drawOps(dst, s, area, h, std::int64_t(i), bounds, px, b);
    b = nullptr;
    if (e.Effect->Backdrop) {
      const scene::Rect db = op.Transform.Bounds(op.Rect.X, op.Rect.Y, op.Rect.W, op.Rect.H);
      bd.read(dst, scene::BackdropOf(s, dst.W, dst.H, db, e.Blur), teamOf(), procCount());
      bd.img.Transform = op.Transform;
      b = &bd.img;
    }
    const bool glyphs = e.Glyphs[0] < e.Glyphs[1];
    const std::array<float, 4> radii = scene::FitRadii(op.Rect, op.Radii);
    next->Begin(e,
                scene::Rect{glyphs ? e.Origin[0] : op.Rect.X, glyphs ? e.Origin[1] : op.Rect.Y,
                            op.Rect.W, op.Rect.H},
                radii);
    px = next;
    h = std::int64_t(i);
  }
  drawOps(dst, s, area, h, std::int64_t(s.Ops.size()), bounds, px, b);
}

scene::EffectPixels* Drawer::pixels(const scene::Effect* e) {
  if (!e || !e->Pixels) return nullptr;
  // Keyed by the effect's id, never its address: a new effect made where a freed one lived must
  // not inherit its implementation.
  Fx& f = fx[e->ID()];
  f.used = frame;
  if (!f.px) f.px = e->Pixels();
  if (!f.px) {
    fx.erase(e->ID());
    return nullptr;
  }
  return f.px.get();
}

void Drawer::endFrame() {
  frame++;
  std::erase_if(fx, [&](const auto& kv) { return frame - kv.second.used > kFxFrames; });
}

void Drawer::drawOps(const Image& dst, const scene::Scene& s, const IRect& area,
                     std::int64_t from, std::int64_t to, const std::vector<IRect>& bounds,
                     scene::EffectPixels* px, const scene::BackdropImage* b) {
  if (to <= from && from > 0) return;
  if (area.Empty()) return;
  const std::int64_t rows = area.Y1 - area.Y0, pixels = (area.X1 - area.X0) * rows;
  const std::int64_t p = procCount();
  std::int64_t rowsPerBand = px ? 16 : 64;
  std::int64_t bands = ceilDiv(rows, rowsPerBand);
  std::int64_t workers =
      std::max<std::int64_t>(1, std::min({p, pixels / kPixelsPerWorker, bands}));
  if (!px && workers == 1 && p > 1 && rows >= 32 && to - from >= 4) {
    const std::int64_t probeRows = std::max<std::int64_t>(16, ceilDiv(rows, 2 * p));
    const std::int64_t probeBands = ceilDiv(rows, probeRows);
    const std::int64_t sum = FillWork(s, area, to, probeRows, std::min(probeBands, p),
                                      std::max(4 * pixels, p * kPixelsPerWorker));
    if (sum >= 4 * pixels && sum >= 262144) {
      workers = std::max<std::int64_t>(1, std::min({p, sum / kPixelsPerWorker, probeBands}));
      rowsPerBand = probeRows;
      bands = probeBands;
    }
  }
  while (std::int64_t(rs.size()) < workers) rs.push_back(std::make_unique<Worker>());
  for (auto& w : rs) {
    w->over = over;
    w->blurred = blurred.empty() ? nullptr : &blurred;
  }
  if (workers == 1) {
    rs[0]->render(dst, s, area, from, to, bounds, px, b);
    return;
  }
  teamOf().Run(int(workers), bands, [&](int member, std::int64_t part) {
    const std::int64_t y0 = area.Y0 + part * rowsPerBand;
    const std::int64_t y1 = std::min(area.Y1, y0 + rowsPerBand);
    rs[std::size_t(member)]->render(dst, s, IRect{area.X0, y0, area.X1, y1}, from, to, bounds, px,
                                    b);
  });
}

struct Renderer::Canvases : CanvasScratch {};

struct Renderer::Pixels {
  FrameMemory m;
  ~Pixels() { FreeFrame(m); }
};

Renderer::Renderer() : d_(std::make_unique<Drawer>()) {}
Renderer::~Renderer() = default;

void Renderer::SetProcs(int procs) { d_->procs = procs; }
void Renderer::SetTeam(Team* team) { d_->team = team; }

bool Renderer::whole(const scene::Scene& s) {
  diff_.Reach = 1;
  bool ok;
  const std::vector<scene::IRect>& d = diff_.Diff(s, &ok);
  if (!ok) return true;
  damage_ = diff_.AddBackdrops(s, d);
  std::int64_t area = 0;
  for (const IRect& r : damage_) area += (r.X1 - r.X0) * (r.Y1 - r.Y0);
  return 2 * area >= s.Width * s.Height;
}

void Renderer::resize(std::int64_t w, std::int64_t h) {
  std::size_t n = std::size_t(std::max<std::int64_t>(w, 0) * std::max<std::int64_t>(h, 0) * 4);
  if (!mem_ || mem_->m.n < n) {
    mem_.reset();
    mem_ = std::make_unique<Pixels>();
    mem_->m = AllocFrame(n);
  }
  image_.W = w, image_.H = h, image_.Stride = 4 * w, image_.Pix = mem_->m.p;
}

const std::vector<scene::IRect>& Renderer::Render(const scene::Scene& s) {
  // Frames beyond the image size the scene accepts are not drawn.
  const bool sized = s.Width >= 0 && s.Height >= 0 && s.Width <= 65536 && s.Height <= 65536 &&
                     s.Width * s.Height * 4 <= scene::kMaxImageBytes;
  if (!sized) {
    damage_.clear();
    return damage_;
  }
  if (!canvas_) canvas_ = std::make_unique<Canvases>();
  DrawCanvases(*canvas_, s, d_->procs, d_->team);
  if (whole(s) || image_.W != s.Width || image_.H != s.Height) {
    resize(s.Width, s.Height);
    damage_.assign(1, IRect{0, 0, s.Width, s.Height});
  }
  if (image_.Pix) {
    for (const IRect& r : damage_) d_->draw(image_, s, r, diff_.Bounds());
  }
  d_->endFrame();
  diff_.Remember(s);
  return damage_;
}

void Renderer::Release() {
  int procs = d_->procs;
  Team* team = d_->team;
  mem_.reset();
  image_ = Image{};
  d_ = std::make_unique<Drawer>();
  d_->procs = procs, d_->team = team;
  diff_.Release();
  damage_ = {};
}

void Renderer::Invalidate() { diff_.Invalidate(); }

void Render(const Image& dst, const scene::Scene& s, int procs, Team* team) {
  CanvasScratch canvases;
  DrawCanvases(canvases, s, procs, team);
  scene::Differ diff;
  diff.Reach = 1;
  bool ok;
  diff.Diff(s, &ok);
  Drawer d;
  d.procs = procs, d.team = team;
  d.draw(dst, s, IRect{0, 0, dst.W, dst.H}, diff.Bounds());
}

Layer::Layer() : d_(std::make_unique<Drawer>()) {}
Layer::~Layer() = default;

void Layer::Over(const Image& dst, const scene::Scene& s, std::int64_t x0, std::int64_t y0,
                 std::int64_t x1, std::int64_t y1) {
  diff_.Reach = 1;
  bool ok;
  diff_.Diff(s, &ok);
  d_->over = true;
  d_->draw(dst, s, IRect{x0, y0, x1, y1}, diff_.Bounds());
  d_->endFrame();
}

}  // namespace vantu::raster
