#include "vantu/internal/raster/reference_scenes.h"

namespace vantu::raster {
namespace {

using scene::Color;
using scene::Op;
using scene::Rect;

Op fill(Rect r, Color c, std::array<float, 4> radii = {}) {
  Op op;
  op.Kind = scene::KindFill;
  op.Rect = r;
  op.Color = c;
  op.Radii = radii;
  return op;
}

scene::Scene base(std::int64_t w, std::int64_t h) {
  scene::Scene s;
  s.Width = w, s.Height = h;
  s.Clear = {245, 245, 240, 255};
  return s;
}

}  // namespace

std::vector<ReferenceScene> ReferenceScenes() {
  std::vector<ReferenceScene> out;

  {  // Paints: one swatch per paint kind.
    scene::Scene s = base(320, 200);
    s.Stops = {{{230, 40, 40, 255}, 0}, {{250, 200, 30, 255}, 0.4f}, {{30, 90, 220, 255}, 1}};
    for (int k = 0; k < 10; k++) {
      float x = 10 + float(k % 5) * 62, y = 10 + float(k / 5) * 95;
      Op op = fill({x, y, 56, 85}, {200, 30, 60, 255}, {8, 8, 8, 8});
      op.Paint = scene::Paint(k);
      op.Color2 = {20, 120, 220, 255};
      switch (op.Paint) {
        case scene::PaintStripes:
          op.Gradient = {0.7071f, 0.7071f, 4, 10};
          break;
        case scene::PaintConic:
        case scene::PaintConicOklab:
          op.Gradient = {x + 28, y + 42, 0.5f, 0};
          break;
        case scene::PaintRadial:
        case scene::PaintRadialOklab:
          op.Gradient = {x + 28, y + 42, 40, 0};
          break;
        default:
          op.Gradient = {x, y, x + 56, y + 85};
      }
      if (scene::HasStops(op.Paint)) op.Stops = {0, 3};
      s.Ops.push_back(op);
    }
    out.push_back({"paints", std::move(s)});
  }

  {  // Corners and borders: circular, continuous, mixed radii; solid and dashed borders.
    scene::Scene s = base(320, 200);
    Op a = fill({10, 10, 90, 80}, {60, 160, 90, 255}, {20, 20, 20, 20});
    Op b = a;
    b.Rect.X = 115;
    b.Continuous = true;
    Op c = fill({220, 10, 90, 80}, {60, 90, 160, 255}, {0, 30, 5, 45});
    Op d = fill({10, 105, 140, 85}, {255, 255, 255, 255}, {14, 14, 14, 14});
    d.Border = {3, 6, 3, 6};
    d.BorderColor = {40, 40, 40, 255};
    Op e = d;
    e.Rect.X = 165;
    e.Dashed = true;
    e.Continuous = true;
    e.BorderColor = {200, 40, 40, 200};
    s.Ops = {a, b, c, d, e};
    out.push_back({"corners", std::move(s)});
  }

  {  // Shadows: crisp, blurred, continuous, with a caster, inset; a clip and a hole.
    scene::Scene s = base(320, 200);
    Op crisp;
    crisp.Kind = scene::KindShadow;
    crisp.Rect = {20, 20, 70, 60};
    crisp.Radii = {10, 10, 10, 10};
    crisp.Color = {0, 0, 0, 120};
    Op blurred = crisp;
    blurred.Rect.X = 125;
    blurred.Blur = 16;
    Op cast = blurred;
    cast.Rect.X = 225;
    cast.Continuous = true;
    cast.Cast = {229, 24, 62, 52};
    cast.CastRadii = {10, 10, 10, 10};
    Op inset;
    inset.Kind = scene::KindShadow;
    inset.Inset = true;
    inset.Cast = {20, 110, 120, 80};
    inset.CastRadii = {12, 12, 12, 12};
    inset.Rect = {30, 120, 100, 60};
    inset.Radii = {6, 6, 6, 6};
    inset.Color = {20, 20, 120, 200};
    inset.Blur = 10;
    Op clip;
    clip.Kind = scene::KindPushClip;
    clip.Rect = {160, 110, 140, 80};
    clip.Radii = {30, 30, 30, 30};
    clip.Continuous = true;
    Op inside = fill({150, 100, 160, 100}, {250, 150, 40, 255});
    Op hole;
    hole.Kind = scene::KindHole;
    hole.Rect = {200, 130, 60, 40};
    hole.Radii = {8, 8, 8, 8};
    hole.Opacity = 0.75f;
    Op pop;
    pop.Kind = scene::KindPopClip;
    s.Ops = {crisp, blurred, cast, inset, clip, inside, hole, pop};
    out.push_back({"shadows", std::move(s)});
  }
  return out;
}

std::uint64_t FrameHash(const std::uint8_t* p, std::size_t n) {
  std::uint64_t h = 1469598103934665603ULL;
  for (std::size_t i = 0; i < n; i++) h = (h ^ p[i]) * 1099511628211ULL;
  return h;
}

}  // namespace vantu::raster
