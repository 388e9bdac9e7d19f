#include "vantu/internal/raster/raster.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <map>
#include <set>

#include "vantu/internal/raster/raster_internal.h"
#include "vantu/internal/raster/reference_scenes.h"

namespace vantu::raster {
namespace {

scene::Op fillOp(scene::Rect r, scene::Color c) {
  scene::Op op;
  op.Kind = scene::KindFill;
  op.Rect = r;
  op.Color = c;
  return op;
}

scene::Scene sceneOf(std::int64_t w, std::int64_t h, std::vector<scene::Op> ops) {
  scene::Scene s;
  s.Width = w, s.Height = h;
  s.Ops = std::move(ops);
  return s;
}

std::vector<std::uint8_t> draw(const scene::Scene& s, int procs = 1) {
  OwnedImage img;
  img.Resize(s.Width, s.Height);
  Render(img, s, procs);
  return std::vector<std::uint8_t>(img.Pix, img.Pix + img.H * img.Stride);
}

const std::uint8_t* at(const std::vector<std::uint8_t>& px, std::int64_t w, std::int64_t x,
                       std::int64_t y) {
  return px.data() + (y * w + x) * 4;
}

TEST(Frame, ClearsAndLayers) {
  scene::Scene empty = sceneOf(4, 4, {});
  empty.Clear = {255, 0, 0, 128};
  auto px = draw(empty);
  EXPECT_EQ(at(px, 4, 3, 3)[2], 128);  // red, premultiplied
  EXPECT_EQ(at(px, 4, 3, 3)[3], 128);

  OwnedImage img;
  img.Resize(4, 4);
  std::fill(img.Pix, img.Pix + 64, 7);
  Layer layer;
  layer.Over(img, empty, 0, 0, 4, 4);
  EXPECT_EQ(img.Pix[0], 7);  // a layer never clears

  OwnedImage one;
  one.Resize(1, 1);
  one.Pix[0] = 1, one.Pix[1] = 2, one.Pix[2] = 3, one.Pix[3] = 4;
  EXPECT_EQ(one.RGBA(), (std::vector<std::uint8_t>{3, 2, 1, 4}));
  std::uint8_t* keep = one.Pix;
  one.Resize(1, 1);
  EXPECT_EQ(one.Pix, keep);
}

TEST(Frame, DamageAndWholeRedraws) {
  Renderer r;
  r.SetProcs(1);
  scene::Scene a = sceneOf(100, 100, {fillOp({10, 10, 5, 5}, {0, 0, 0, 255})});
  auto d = r.Render(a);
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0], (IRect{0, 0, 100, 100}));
  scene::Scene b = a;
  b.Ops[0].Color.R = 9;
  d = r.Render(b);
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0], (IRect{9, 9, 16, 16}));
  // Damage covering half the frame redraws everything.
  scene::Scene half = sceneOf(100, 100, {fillOp({0, 0, 100, 49}, {0, 0, 0, 255})});
  r.Render(half);
  half.Ops[0].Color.G = 1;
  d = r.Render(half);  // bounds grow by the reach of 1: 50 rows of 100
  EXPECT_EQ(d[0], (IRect{0, 0, 100, 100}));
  // A new size redraws everything.
  scene::Scene bigger = sceneOf(120, 100, a.Ops);
  d = r.Render(bigger);
  EXPECT_EQ(d[0], (IRect{0, 0, 120, 100}));
  EXPECT_EQ(r.Frame().W, 120);
}

TEST(Fill, Table) {
  // A fill with Opacity 0 draws at full opacity.
  auto px = draw(sceneOf(8, 8, {fillOp({0, 0, 8, 8}, {0, 0, 255, 255})}));
  EXPECT_EQ(at(px, 8, 4, 4)[0], 255);
  // A border colour with alpha 0 means no border, whatever the widths.
  scene::Op bordered = fillOp({0, 0, 8, 8}, {0, 0, 255, 255});
  bordered.Border = {2, 2, 2, 2};
  bordered.BorderColor = {255, 0, 0, 0};
  EXPECT_EQ(draw(sceneOf(8, 8, {bordered})), px);
  bordered.BorderColor.A = 255;
  auto withBorder = draw(sceneOf(8, 8, {bordered}));
  EXPECT_EQ(at(withBorder, 8, 0, 4)[2], 255);  // red border
  EXPECT_EQ(at(withBorder, 8, 4, 4)[0], 255);  // blue interior
  // BorderPaint: a solid interior and a gradient border tinted by the border colour.
  bordered.BorderPaint = true;
  bordered.Paint = scene::PaintLinear;
  bordered.Color2 = {0, 255, 0, 255};
  bordered.Gradient = {0, 0, 8, 0};
  bordered.BorderColor = {255, 255, 255, 255};
  auto painted = draw(sceneOf(8, 8, {bordered}));
  EXPECT_EQ(at(painted, 8, 4, 4)[0], 255);
  EXPECT_GT(at(painted, 8, 7, 4)[1], 200);  // border near the end point is green
}

TEST(Hole, Opacity) {
  scene::Scene s = sceneOf(8, 8, {fillOp({0, 0, 8, 8}, {200, 100, 50, 255})});
  scene::Op hole;
  hole.Kind = scene::KindHole;
  hole.Rect = {2, 2, 4, 4};
  hole.Opacity = 1;
  s.Ops.push_back(hole);
  auto px = draw(s);
  for (int i = 0; i < 4; i++) EXPECT_EQ(at(px, 8, 3, 3)[i], 0);
  s.Ops[1].Opacity = 0.5f;
  px = draw(s);
  EXPECT_EQ(at(px, 8, 3, 3)[2], 100);  // every byte halved
  EXPECT_EQ(at(px, 8, 3, 3)[3], 128);
}

TEST(Shadow, Table) {
  scene::Op sh;
  sh.Kind = scene::KindShadow;
  sh.Rect = {4, 4, 10, 10};
  sh.Radii = {3, 3, 3, 3};
  sh.Color = {0, 0, 0, 200};
  sh.Blur = 0.8f;
  scene::Op asFill = fillOp(sh.Rect, sh.Color);
  asFill.Radii = sh.Radii;
  EXPECT_EQ(draw(sceneOf(20, 20, {sh})), draw(sceneOf(20, 20, {asFill})));

  // A blurred shadow reaches 3 * Blur / 2 beyond its rectangle, and no further.
  sh.Blur = 4;
  sh.Rect = {20, 20, 10, 10};
  auto px = draw(sceneOf(50, 50, {sh}));
  EXPECT_GT(at(px, 50, 25, 25)[3], 0);
  EXPECT_EQ(at(px, 50, 13, 25)[3], 0);  // 7 pixels out: beyond 6
  EXPECT_EQ(at(px, 50, 25, 37)[3], 0);

  // An inset shadow with an empty inner rectangle fills its whole container.
  scene::Op inset;
  inset.Kind = scene::KindShadow;
  inset.Inset = true;
  inset.Cast = {2, 2, 6, 6};
  inset.Color = {0, 0, 0, 255};
  inset.Blur = 4;
  px = draw(sceneOf(10, 10, {inset}));
  EXPECT_EQ(at(px, 10, 4, 4)[3], 255);
  EXPECT_EQ(at(px, 10, 0, 0)[3], 0);
}

TEST(Hostile, NonFiniteAndHugeGeometryDrawNothing) {
  std::vector<scene::Op> ops;
  scene::Op nanRect = fillOp({NAN, 0, 5, 5}, {0, 0, 0, 255});
  scene::Op nanRadius = fillOp({0, 0, 5, 5}, {0, 0, 0, 255});
  nanRadius.Radii = {NAN, 1, 1, 1};
  scene::Op nanBlur;
  nanBlur.Kind = scene::KindShadow;
  nanBlur.Rect = {0, 0, 5, 5};
  nanBlur.Color = {0, 0, 0, 255};
  nanBlur.Blur = INFINITY;
  auto blank = draw(sceneOf(16, 16, {}));
  EXPECT_EQ(draw(sceneOf(16, 16, {nanRect, nanRadius, nanBlur})), blank);
  // A shadow blurred over billions of pixels only works on the frame.
  scene::Op wide = nanBlur;
  wide.Blur = 1e9f;
  wide.Rect = {-1e9f, -1e9f, 2e9f, 2e9f};
  auto px = draw(sceneOf(16, 16, {wide}));
  EXPECT_EQ(px.size(), blank.size());
}

// Thread-safe test effects for the random scenes: a gradient across the effect and a tint of the
// backdrop.
class RandomGradientFx : public scene::EffectPixels {
 public:
  void Begin(const scene::EffectOp&, const scene::Rect& r, const std::array<float, 4>&) override {
    r_ = r;
  }
  std::array<float, 4> Color(float x, float y, const scene::BackdropImage*) override {
    const float t = clamp01((x - r_.X) / std::max(r_.W, 1.0f));
    return {t * 0.8f, clamp01((y - r_.Y) / std::max(r_.H, 1.0f)) * 0.8f, 0.8f - t * 0.8f, 0.8f};
  }

 private:
  scene::Rect r_;
};

class RandomTintFx : public scene::EffectPixels {
 public:
  void Begin(const scene::EffectOp&, const scene::Rect&, const std::array<float, 4>&) override {}
  std::array<float, 4> Color(float x, float y, const scene::BackdropImage* b) override {
    if (!b) return {0, 0, 0, 0};
    std::array<float, 3> c = b->Sample(x, y);
    return {c[2], c[0] * 0.5f, c[1], 1};
  }
};

// What random scenes draw besides shapes: atlases, images and effects, made once.
struct RandomResources {
  std::shared_ptr<scene::Atlas> mask = std::make_shared<scene::Atlas>(1, 64);
  std::shared_ptr<scene::Atlas> colour = std::make_shared<scene::Atlas>(4, 64);
  std::vector<std::shared_ptr<scene::Image>> images;
  std::shared_ptr<scene::Effect> gradient = std::make_shared<scene::Effect>();
  std::shared_ptr<scene::Effect> tint = std::make_shared<scene::Effect>();

  RandomResources() {
    std::vector<std::uint8_t> cov(16 * 16), rgba(16 * 16 * 4);
    for (int i = 0; i < 256; i++) {
      const int x = i % 16, y = i / 16;
      cov[std::size_t(i)] = std::uint8_t((x * 37 + y * 11) % 7 == 0 ? 0 : (x + y) * 8);
      const std::uint8_t a = std::uint8_t(x * 16);
      rgba[std::size_t(4 * i)] = std::uint8_t(a * y / 16);
      rgba[std::size_t(4 * i + 1)] = std::uint8_t(a / 2);
      rgba[std::size_t(4 * i + 2)] = std::uint8_t(a * (15 - y) / 16);
      rgba[std::size_t(4 * i + 3)] = a;
    }
    mask->Put(0, 0, 16, 16, cov, 16);
    colour->Put(0, 0, 16, 16, rgba, 64);
    for (int k = 0; k < 3; k++) {
      std::shared_ptr<scene::Image> img = *scene::NewImageRGBA(24 + 9 * k, 20 + 5 * k);
      for (std::size_t i = 0; i < img->Pix.size(); i += 4) {
        const std::uint8_t a = k == 0 ? 255 : std::uint8_t(i * 7 % 256);
        img->Pix[i] = std::uint8_t((i * 13 % 256) * a / 255);
        img->Pix[i + 1] = std::uint8_t((i / 4 % 97) * a / 255);
        img->Pix[i + 2] = std::uint8_t((200 - i % 200) * a / 255);
        img->Pix[i + 3] = a;
      }
      if (k == 2) {
        // Dropped pixels, restored when drawn.
        std::vector<std::uint8_t> keep = img->Pix;
        img->Restore = [keep] { return keep; };
        img->Pix.clear();
      }
      images.push_back(img);
    }
    auto g = std::make_shared<RandomGradientFx>();
    gradient->Pixels = [g] { return g; };
    auto t = std::make_shared<RandomTintFx>();
    tint->Pixels = [t] { return t; };
    tint->Backdrop = true;
  }
};

// Random scenes of fills, shadows, holes and clips; with rich, also of text, images, transforms,
// masked clips, blur and effects.
scene::Scene randomScene(std::mt19937& rng, std::int64_t w, std::int64_t h,
                         const RandomResources* rich = nullptr) {
  std::uniform_real_distribution<float> x(-20, float(w) + 20), size(1, 300), rad(-12, 12),
      angle(-180, 180);
  std::uniform_int_distribution<int> byte(0, 255), kind(0, 9), extra(0, 7);
  scene::Scene s = sceneOf(w, h, {});
  if (rich) {
    s.MaskAtlas = rich->mask;
    s.ColorAtlas = rich->colour;
    s.Text.Contrast = 0.3f;
    s.Stops = {{{255, 0, 0, 255}, 0}, {{0, 0, 255, 40}, 1}};
  }
  int depth = 0;
  for (int i = 0; i < 60; i++) {
    scene::Op op;
    op.Rect = {x(rng), x(rng), size(rng), size(rng)};
    op.Radii = {std::fabs(rad(rng)), std::fabs(rad(rng)), rad(rng) > 0 ? 4.0f : 0.0f, 0};
    op.Continuous = kind(rng) == 0;
    op.Color = {std::uint8_t(byte(rng)), std::uint8_t(byte(rng)), std::uint8_t(byte(rng)),
                std::uint8_t(byte(rng))};
    switch (kind(rng)) {
      case 0:
        op.Kind = scene::KindShadow;
        op.Blur = std::fabs(rad(rng));
        break;
      case 1:
        op.Kind = scene::KindHole;
        op.Opacity = 0.5f;
        break;
      case 2:
        op.Kind = scene::KindPushClip;
        depth++;
        break;
      case 3:
        op.Kind = depth > 0 ? scene::KindPopClip : scene::KindFill;
        depth -= depth > 0;
        break;
      case 4:
        op.Paint = scene::PaintLinearOklab;
        op.Color2 = {10, 200, 30, 255};
        op.Gradient = {0, 0, float(w), float(h)};
        op.Border = {2, 3, 4, 1};
        op.BorderColor = {0, 0, 0, 255};
        op.Dashed = true;
        break;
      default:
        break;
    }
    if (!rich) {
      s.Ops.push_back(op);
      continue;
    }
    const int e = extra(rng);
    if (op.Kind == scene::KindPushClip && e < 3) {
      // Clips weighted by a gradient or a mask image, some turned.
      if (e == 0) {
        op.Paint = scene::PaintLinearStops;
        op.Gradient = {op.Rect.X, op.Rect.Y, op.Rect.X + op.Rect.W, op.Rect.Y + op.Rect.H};
        op.Stops = {0, 2};
      } else if (e == 1) {
        op.Image = s.Keep(rich->images[1]);
        op.Src = {0, 0, 33, 25};
      } else {
        op.Transform = scene::Translation(op.Rect.X, op.Rect.Y).Mul(scene::Rotation(angle(rng)));
        op.Rect.X = op.Rect.Y = 0;
      }
    } else if (op.Kind == scene::KindFill && e < 6) {
      switch (e) {
        case 0: {  // a run of glyphs, some coloured or subpixel, some turned
          op.Kind = scene::KindGlyphs;
          op.Start = std::int32_t(s.Glyphs.size());
          for (int g = 0; g < 12; g++) {
            scene::Glyph gl;
            gl.X = op.Rect.X + float(g) * 9.5f;
            gl.Y = op.Rect.Y;
            gl.UW = gl.VH = std::uint16_t(8 + g % 8);
            gl.U = gl.V = std::uint16_t(g % 4);
            gl.Color = op.Color;
            gl.Colored = g % 5 == 1;
            gl.Subpixel = g % 5 == 2;
            gl.Thin = g % 3 == 0;
            if (g % 7 == 3) gl.Transform = scene::Rotation(angle(rng) / 8);
            s.Glyphs.push_back(gl);
          }
          op.End = std::int32_t(s.Glyphs.size());
          if (angle(rng) > 120) op.Transform = scene::Rotation(angle(rng) / 10);
          break;
        }
        case 1:
        case 2: {  // images: whole-pixel copies, scaled, mirrored, pixelated, blurred
          const auto& img = rich->images[std::size_t(e == 1 ? byte(rng) % 3 : 0)];
          op.Kind = scene::KindImage;
          op.Image = s.Keep(img);
          op.Src = {0, 0, float(img->W), float(img->H)};
          op.Color = {};
          if (e == 1) {
            op.Rect = {std::floor(op.Rect.X), std::floor(op.Rect.Y), float(img->W),
                       float(img->H)};
            op.Radii = {};
          } else {
            op.Src.W = byte(rng) % 2 ? -op.Src.W : op.Src.W;
            op.Pixelated = byte(rng) % 2;
            op.Grayscale = byte(rng) % 5 == 0;
            op.Blur = byte(rng) % 3 == 0 ? float(byte(rng) % 20) : 0;
          }
          break;
        }
        case 3: {  // turned and tilted shapes and images
          op.Transform = scene::Translation(op.Rect.X, op.Rect.Y).Mul(scene::Rotation(angle(rng)));
          op.Rect.X = op.Rect.Y = 0;
          if (byte(rng) % 3 == 0) {
            op.Transform = op.Transform.Mul(scene::Projective(1, 0, 0, 1, 0, 0, 0.0015f, 0.001f));
          }
          if (byte(rng) % 2) {
            op.Kind = scene::KindImage;
            op.Image = s.Keep(rich->images[2]);
            op.Src = {0, 0, 42, 30};
          }
          break;
        }
        case 4:
        case 5: {  // effects: a gradient, or a tint of the blurred backdrop
          scene::EffectOp eo;
          eo.Effect = e == 4 ? rich->gradient : rich->tint;
          eo.Blur = float(byte(rng) % 12);
          s.Effects.push_back(eo);
          op.Kind = scene::KindEffect;
          op.Start = std::int32_t(s.Effects.size() - 1);
          break;
        }
        default:
          break;
      }
    }
    s.Ops.push_back(op);
  }
  return s;
}

// The output is the same bytes whatever the worker count and kernels, and a redraw of the damage
// equals a full render of the new scene.
TEST(Properties, SameBytesEverywhere) {
  std::mt19937 rng(5);
  Team team;
  RandomResources rich;
  // Over a million pixels, so that eight workers share the frame.
  const std::int64_t W = 1100, H = 960;
  for (int round = 0; round < 6; round++) {
    scene::Scene s = randomScene(rng, W, H, round < 2 ? nullptr : &rich);
    OwnedImage one, eight;
    one.Resize(W, H);
    eight.Resize(W, H);
    Render(one, s, 1, &team);
    Render(eight, s, 8, &team);
    std::set<std::uint32_t> colours;
    for (std::int64_t i = 0; i < W * H; i += 97) {
      std::uint32_t v;
      std::memcpy(&v, one.Pix + 4 * i, 4);
      colours.insert(v);
    }
    ASSERT_GT(colours.size(), 8u) << "the scene should draw something";
    ASSERT_TRUE(std::equal(one.Pix, one.Pix + W * H * 4, eight.Pix)) << "round " << round;
    ForcePortableKernels(true);
    OwnedImage portable;
    portable.Resize(W, H);
    Render(portable, s, 8, &team);
    ForcePortableKernels(false);
    ASSERT_TRUE(std::equal(one.Pix, one.Pix + W * H * 4, portable.Pix)) << "round " << round;

    Renderer r;
    r.SetProcs(8);
    r.SetTeam(&team);
    r.Render(s);
    scene::Scene next = s;
    for (std::size_t i = 0; i < next.Ops.size(); i += 7) next.Ops[i].Color.G ^= 0x40;
    r.Render(next);
    OwnedImage full;
    full.Resize(W, H);
    Render(full, next, 1, &team);
    ASSERT_TRUE(std::equal(full.Pix, full.Pix + W * H * 4, r.Frame().Pix)) << "round " << round;
  }
}

TEST(Team, NestedRunsRunInline) {
  Team team;
  std::atomic<int> count{0};
  team.Run(4, 16, [&](int, std::int64_t) {
    team.Run(4, 4, [&](int member, std::int64_t) {
      EXPECT_EQ(member, 0);
      count++;
    });
  });
  EXPECT_EQ(count.load(), 64);
  team.Close();
  team.Run(4, 3, [&](int, std::int64_t) { count++; });  // after Close: on the caller
  EXPECT_EQ(count.load(), 67);
}

}  // namespace
}  // namespace vantu::raster

namespace vantu::raster {
namespace {

// The reference scenes render to the same bytes on every build: native and Windows, any worker
// count. The fingerprints change only when drawing itself changes; look at the pictures
// (tools/raster_refs) before updating them.
TEST(ReferenceScenes, PinnedBytes) {
  const std::map<std::string, std::uint64_t> want = {
      {"paints", 0x4992a42206fb448full},
      {"corners", 0x890366d6828a0b3bull},
      {"shadows", 0x442d04622d714afaull},
      {"text", 0x2fe25e277e07ff8bull},
      {"images", 0xeeab9fc8ee94bebcull},
      {"transforms", 0x904b788453c28066ull},
      {"blur", 0xc93af8e7e28c104bull},
      {"effects", 0x9a2ae519867031d1ull},
  };
  for (const ReferenceScene& ref : ReferenceScenes()) {
    OwnedImage img;
    img.Resize(ref.scene.Width, ref.scene.Height);
    Render(img, ref.scene, 1);
    std::uint64_t got = FrameHash(img.Pix, std::size_t(img.H * img.Stride));
    auto it = want.find(ref.name);
    EXPECT_TRUE(it != want.end() && got == it->second) << ref.name << std::hex << " 0x" << got;
  }
}

}  // namespace
}  // namespace vantu::raster
