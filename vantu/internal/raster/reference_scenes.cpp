#include "vantu/internal/raster/reference_scenes.h"

#include <cmath>
#include <memory>

#include "vantu/internal/scene/atlas.h"
#include "vantu/internal/scene/effect.h"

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

Op picture(scene::Image* img, Rect r, Rect src) {
  Op op;
  op.Kind = scene::KindImage;
  op.Image = img;
  op.Rect = r;
  op.Src = src;
  return op;
}

// A 5 x 7 bitmap font of the letters the text scene uses, drawn at twice its size with soft
// edges into a mask atlas: each letter's cell is 12 x 16 texels, the letters side by side.
constexpr char kLetters[] = "VANTURSEIG ";
constexpr const char* kFont[] = {
    "#...##...##...##...##...#.#.#...#..",  // V
    ".###.#...##...#######...##...##...#",  // A
    "#...###..##.#.##..###...##...##...#",  // N
    "#####..#....#....#....#....#....#..",  // T
    "#...##...##...##...##...##...#.###.",  // U
    "####.#...#####.#..#.#...##...##...#",  // R
    ".#####....#.....###.....#....#####.",  // S
    "######....####.#....#....#....#####",  // E
    ".###...#....#....#....#....#...###.",  // I
    ".#####....#....#.####...##...#.####",  // G
    "...................................",  // space
};

bool fontBit(int letter, int x, int y) {
  if (x < 0 || x >= 5 || y < 0 || y >= 7) return false;
  return kFont[letter][y * 5 + x] == '#';
}

std::shared_ptr<scene::Atlas> fontAtlas() {
  auto a = std::make_shared<scene::Atlas>(1, 256);
  const int n = int(sizeof(kLetters) - 1);
  for (int l = 0; l < n; l++) {
    std::vector<std::uint8_t> cell(12 * 16);
    for (int y = 0; y < 16; y++) {
      for (int x = 0; x < 12; x++) {
        // Four samples per texel of the doubled bitmap give the edges some coverage.
        int on = 0;
        for (int k = 0; k < 4; k++) {
          on += fontBit(l, (2 * x + (k & 1) - 1) / 4, (2 * y + (k >> 1) - 1) / 4);
        }
        cell[std::size_t(y * 12 + x)] = std::uint8_t(on * 255 / 4);
      }
    }
    a->Put(l * 13, 0, 12, 16, cell, 12);
  }
  return a;
}

void addText(scene::Scene& s, const char* text, float x, float y, Color c, bool thin) {
  for (const char* p = text; *p; p++) {
    const char* at = kLetters;
    while (*at && *at != *p) at++;
    scene::Glyph g;
    g.X = x, g.Y = y;
    g.U = std::uint16_t((at - kLetters) * 13), g.V = 0, g.UW = 12, g.VH = 16;
    g.Color = c;
    g.Thin = thin;
    s.Glyphs.push_back(g);
    x += 13;
  }
}

// Gallery effects: a two-colour sweep and a lightened tint of the blurred backdrop.
class SweepFx : public scene::EffectPixels {
 public:
  void Begin(const scene::EffectOp&, const Rect& r, const std::array<float, 4>&) override {
    r_ = r;
  }
  std::array<float, 4> Color(float x, float y, const scene::BackdropImage*) override {
    const float t = std::fmin(std::fmax((x - r_.X + (y - r_.Y) * 0.5f) / r_.W, 0.0f), 1.0f);
    return {0.9f * (1 - t), 0.3f + 0.4f * t, 0.2f + 0.7f * t, 1};
  }

 private:
  Rect r_;
};

class FrostFx : public scene::EffectPixels {
 public:
  void Begin(const scene::EffectOp&, const Rect&, const std::array<float, 4>&) override {}
  std::array<float, 4> Color(float x, float y, const scene::BackdropImage* b) override {
    std::array<float, 3> c = b ? b->Sample(x, y) : std::array<float, 3>{};
    return {0.6f * c[0] + 0.4f, 0.6f * c[1] + 0.4f, 0.6f * c[2] + 0.4f, 1};
  }
};

std::shared_ptr<scene::Image> photo(std::int64_t w, std::int64_t h) {
  std::shared_ptr<scene::Image> img = *scene::NewImageRGBA(w, h);
  for (std::int64_t y = 0; y < h; y++) {
    for (std::int64_t x = 0; x < w; x++) {
      std::uint8_t* p = img->Pix.data() + (y * w + x) * 4;
      const bool check = ((x / 4) + (y / 4)) % 2 == 0;
      p[0] = std::uint8_t(x * 255 / w);
      p[1] = std::uint8_t(check ? 200 : 60);
      p[2] = std::uint8_t(y * 255 / h);
      p[3] = 255;
    }
  }
  return img;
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

  {  // Text from the embedded font: plain, thin, gradient-painted, and turned.
    scene::Scene s = base(320, 120);
    s.MaskAtlas = fontAtlas();
    s.Stops = {{{200, 30, 60, 255}, 0}, {{30, 90, 220, 255}, 1}};
    addText(s, "VANTU RASTER", 10, 10, {20, 20, 20, 255}, false);
    addText(s, "VANTU RASTER", 10, 34, {20, 20, 120, 255}, true);
    addText(s, "SIGNATURE", 10, 58, {255, 255, 255, 255}, false);
    addText(s, "TURN", 0, 0, {120, 20, 20, 255}, false);
    Op a;
    a.Kind = scene::KindGlyphs;
    a.Start = 0, a.End = 12;
    Op b = a;
    b.Start = 12, b.End = 24;
    Op c = a;
    c.Start = 24, c.End = 33;
    c.Paint = scene::PaintLinearStops;
    c.Gradient = {10, 0, 130, 0};
    c.Stops = {0, 2};
    Op d = a;
    d.Start = 33, d.End = 37;
    d.Transform = scene::Translation(190, 60).Mul(scene::Rotation(-20));
    s.Ops = {a, b, c, d};
    out.push_back({"text", std::move(s)});
  }

  {  // Images: an unscaled copy, magnified smooth and pixelated, mirrored, rounded, grey and tinted.
    scene::Scene s = base(320, 140);
    scene::Image* img = s.Keep(photo(32, 24));
    auto at = [&](Rect r, Rect src) { return picture(img, r, src); };
    Op copy = at({10, 10, 32, 24}, {0, 0, 32, 24});
    Op smooth = at({50, 10, 80, 60}, {4, 4, 10, 8});
    Op pixel = at({140, 10, 80, 60}, {4, 4, 10, 8});
    pixel.Pixelated = true;
    Op mirrored = at({230, 10, 64, 48}, {32, 0, -32, 24});
    Op rounded = at({10, 80, 96, 54}, {0, 0, 32, 24});
    rounded.Radii = {16, 16, 16, 16};
    rounded.Continuous = true;
    Op grey = at({120, 80, 72, 54}, {0, 0, 32, 24});
    grey.Grayscale = true;
    Op tinted = at({205, 80, 72, 54}, {0, 0, 32, 24});
    tinted.Color = {255, 180, 60, 200};
    s.Ops = {copy, smooth, pixel, mirrored, rounded, grey, tinted};
    out.push_back({"images", std::move(s)});
  }

  {  // Transforms: turned shapes, a bordered card, a shadow and an image in perspective.
    scene::Scene s = base(320, 200);
    Op square = fill({-30, -30, 60, 60}, {60, 160, 90, 255}, {10, 10, 10, 10});
    square.Transform = scene::Translation(60, 60).Mul(scene::Rotation(30));
    Op shadow;
    shadow.Kind = scene::KindShadow;
    shadow.Rect = {-40, -25, 80, 50};
    shadow.Radii = {8, 8, 8, 8};
    shadow.Color = {0, 0, 0, 120};
    shadow.Blur = 10;
    shadow.Transform = scene::Translation(165, 65).Mul(scene::Rotation(-15));
    Op card = fill({-40, -25, 80, 50}, {255, 255, 255, 255}, {8, 8, 8, 8});
    card.Border = {3, 3, 3, 3};
    card.BorderColor = {40, 90, 200, 255};
    card.Transform = shadow.Transform;
    Op tilted = picture(s.Keep(photo(32, 24)), {0, 0, 96, 72}, {0, 0, 32, 24});
    tilted.Transform =
        scene::Translation(225, 20).Mul(scene::Projective(1, 0.1f, 0, 1, 0, 0, 0.004f, 0));
    Op distant = fill({0, 0, 280, 60}, {200, 60, 40, 255});
    distant.Transform = scene::Translation(20, 125).Mul(scene::Projective(1, 0, -0.5f, 1, 0, 0, 0, 0.01f));
    s.Ops = {square, shadow, card, tilted, distant};
    out.push_back({"transforms", std::move(s)});
  }

  {  // Blur: the same picture sharp and blurred by 1, 4 and 16.
    scene::Scene s = base(320, 90);
    scene::Image* img = s.Keep(photo(32, 24));
    for (int k = 0; k < 4; k++) {
      Op op = picture(img, {10 + float(k) * 77, 10, 70, 52}, {0, 0, 32, 24});
      op.Blur = k == 0 ? 0.0f : float(1 << (2 * (k - 1)));
      op.Radii = {6, 6, 6, 6};
      s.Ops.push_back(op);
    }
    out.push_back({"blur", std::move(s)});
  }

  {  // Effects: a sweep in a rounded rectangle, text filled by the sweep, frosted glass over
     // stripes.
    scene::Scene s = base(320, 140);
    s.MaskAtlas = fontAtlas();
    auto sweep = std::make_shared<scene::Effect>();
    auto sweepPixels = std::make_shared<SweepFx>();
    sweep->Pixels = [sweepPixels] { return sweepPixels; };
    auto frost = std::make_shared<scene::Effect>();
    auto frostPixels = std::make_shared<FrostFx>();
    frost->Pixels = [frostPixels] { return frostPixels; };
    frost->Backdrop = true;
    scene::EffectOp a, b, c;
    a.Effect = sweep;
    b.Effect = sweep;
    addText(s, "VANTU", 20, 100, {0, 0, 0, 255}, false);
    b.Glyphs = {0, 5};
    b.Origin = {20, 100};
    c.Effect = frost;
    c.Blur = 6;
    s.Effects = {a, b, c};
    Op rect;
    rect.Kind = scene::KindEffect;
    rect.Rect = {10, 10, 130, 80};
    rect.Radii = {20, 20, 20, 20};
    Op text = rect;
    text.Start = 1;
    text.Rect = {20, 100, 70, 16};
    text.Radii = {};
    s.Ops = {rect, text};
    for (int k = 0; k < 8; k++) {
      s.Ops.push_back(fill({160 + float(k) * 19, 10, 9, 120}, {30, 30, 30, 255}));
    }
    Op glass = rect;
    glass.Start = 2;
    glass.Rect = {180, 30, 120, 80};
    glass.Radii = {14, 14, 14, 14};
    s.Ops.push_back(glass);
    out.push_back({"effects", std::move(s)});
  }
  return out;
}

std::uint64_t FrameHash(const std::uint8_t* p, std::size_t n) {
  std::uint64_t h = 1469598103934665603ULL;
  for (std::size_t i = 0; i < n; i++) h = (h ^ p[i]) * 1099511628211ULL;
  return h;
}

}  // namespace vantu::raster
