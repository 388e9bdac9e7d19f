#include "vantu/internal/raster/raster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <random>

#include "vantu/internal/gpu/replay/replay.h"
#include "vantu/internal/scene/atlas.h"
#include "vantu/internal/scene/surface.h"
#include "vantu/internal/scene/effect.h"
#include "vantu/internal/scene/text.h"

namespace vantu::gpu::replay {
namespace {

// Fills of one class over a 256 x 256 frame (gradients with square corners); blending of overlaps
// adds its own rounding.
scene::Scene classScene(int cls, std::uint32_t seed) {
  std::mt19937 rng(seed);
  auto uni = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); };
  scene::Scene s;
  s.Width = s.Height = 256;
  for (int i = 0; i < 12; i++) {
    scene::Op f;
    f.Rect = {uni(-20, 230), uni(-20, 230), uni(3, 120), uni(3, 120)};
    f.Color = {std::uint8_t(rng() % 256), std::uint8_t(rng() % 256), std::uint8_t(rng() % 256),
               std::uint8_t(rng() % 256)};
    if (cls == 1 || cls == 2) {
      float r = uni(1, 20);
      f.Radii = {r, r * 0.5f, r, 0};
    }
    if (cls == 2) {
      f.Border = {1.5f, 3, 2, 1};
      f.BorderColor = {20, 200, 30, 220};
    }
    if (cls == 3) {
      f.Paint = scene::PaintLinear;
      f.Color2 = {std::uint8_t(rng() % 256), 40, std::uint8_t(rng() % 256), 200};
      f.Gradient = {f.Rect.X, f.Rect.Y, f.Rect.X + f.Rect.W, f.Rect.Y + f.Rect.H * 0.5f};
    }
    if (cls == 4) {
      auto first = std::int32_t(s.Stops.size());
      for (float at : {0.0f, 0.3f, 0.8f}) {
        s.Stops.push_back({{std::uint8_t(rng() % 256), std::uint8_t(rng() % 256), 90,
                            std::uint8_t(128 + rng() % 128)},
                           at});
      }
      f.Stops = {first, first + 3};
      bool radial = i % 2 == 1;
      f.Paint = radial ? scene::PaintRadial : scene::PaintLinearStops;
      f.Gradient = radial ? std::array<float, 4>{f.Rect.X + f.Rect.W * 0.5f,
                                                 f.Rect.Y + f.Rect.H * 0.5f, f.Rect.W * 0.6f, 0}
                          : std::array<float, 4>{f.Rect.X, f.Rect.Y, f.Rect.X, f.Rect.Y + f.Rect.H};
    }
    if (cls == 5) {
      f.Paint = scene::PaintStripes;
      f.Color2 = {std::uint8_t(rng() % 256), 200, 40, std::uint8_t(rng() % 256)};
      float a = uni(0, 6.28f);
      f.Gradient = {std::cos(a), std::sin(a), uni(2, 8), uni(10, 20)};
    }
    if (cls == 6) {
      f.Border = {2, 3, 2.5f, 1.5f};
      f.BorderColor = {200, 60, 220, 230};
      f.Dashed = i % 2 == 0;
      if (i % 3 == 0) {
        f.BorderPaint = true;
        f.Paint = scene::PaintLinear;
        f.Color2 = {30, 220, 40, 255};
        f.Gradient = {f.Rect.X, f.Rect.Y, f.Rect.X + f.Rect.W, f.Rect.Y};
      }
    }
    if (cls == 7) {
      f.Kind = scene::KindShadow;
      f.Inset = true;
      f.Cast = f.Rect;
      f.CastRadii = {6, 6, 6, 6};
      f.Rect = {f.Cast.X + uni(-6, 6), f.Cast.Y + uni(-6, 6), f.Cast.W * 0.7f, f.Cast.H * 0.7f};
      f.Radii = {4, 4, 4, 4};
      f.Blur = float(rng() % 3) * 5;
    }
    if (cls == 8 && i % 3 == 2) {
      f.Kind = scene::KindHole;
      f.Opacity = i % 2 ? 0.5f : 0;
    }
    if (cls == 9) {
      // Oklab mixing and conic gradients, in turn.
      static constexpr scene::Paint kPaints[] = {scene::PaintLinearOklab,
                                                 scene::PaintLinearStopsOklab, scene::PaintConic,
                                                 scene::PaintConicOklab, scene::PaintRadialOklab};
      f.Paint = kPaints[i % 5];
      float cx = f.Rect.X + f.Rect.W * 0.5f, cy = f.Rect.Y + f.Rect.H * 0.5f;
      if (f.Paint == scene::PaintLinearOklab) {
        f.Color2 = {std::uint8_t(rng() % 256), 40, std::uint8_t(rng() % 256), 200};
        f.Gradient = {f.Rect.X, f.Rect.Y, f.Rect.X + f.Rect.W, f.Rect.Y + f.Rect.H};
      } else {
        auto first = std::int32_t(s.Stops.size());
        for (float at : {0.0f, 0.4f, 1.0f}) {
          s.Stops.push_back({{std::uint8_t(rng() % 256), std::uint8_t(rng() % 256), 60,
                              std::uint8_t(128 + rng() % 128)},
                             at});
        }
        f.Stops = {first, first + 3};
        if (f.Paint == scene::PaintLinearStopsOklab) {
          f.Gradient = {f.Rect.X, f.Rect.Y, f.Rect.X + f.Rect.W, f.Rect.Y};
        } else if (f.Paint == scene::PaintRadialOklab) {
          f.Gradient = {cx, cy, f.Rect.W * 0.6f, 0};
        } else {
          f.Gradient = {cx, cy, uni(0, 6.28f), 0};
        }
      }
    }
    s.Ops.push_back(f);
  }
  return s;
}

// Whether the pixel holds a corner of a dashed op's rectangle.
bool dashCorner(const scene::Scene& s, std::int64_t x, std::int64_t y) {
  for (const scene::Op& op : s.Ops) {
    if (!op.Dashed) continue;
    for (float cx : {op.Rect.X, op.Rect.X + op.Rect.W}) {
      for (float cy : {op.Rect.Y, op.Rect.Y + op.Rect.H}) {
        if (std::int64_t(std::floor(cx)) == x && std::int64_t(std::floor(cy)) == y) return true;
      }
    }
  }
  return false;
}

// The largest channel difference between a replayed frame and the software renderer's. With
// cornerLimit set, the pixels holding a dashed rectangle's corner are only checked against it.
int rasterWorst(const scene::Scene& s, const std::vector<std::uint8_t>& got, int cornerLimit = -1) {
  raster::Renderer r;
  r.SetProcs(1);
  r.Render(s);
  auto want = r.Frame().RGBA();
  if (got.size() != want.size()) return 256;
  int worst = 0;
  for (std::size_t k = 0; k < got.size(); k++) {
    int d = std::abs(int(got[k]) - int(want[k]));
    auto px = std::int64_t(k / 4);
    if (cornerLimit >= 0 && d <= cornerLimit && dashCorner(s, px % s.Width, px / s.Width)) continue;
    worst = std::max(worst, d);
  }
  return worst;
}

// Fills, borders, gradients and drop shadows under rotations, skews and a mild perspective.
scene::Scene transformedScene(std::uint32_t seed) {
  std::mt19937 rng(seed);
  auto uni = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); };
  scene::Scene s;
  s.Width = s.Height = 256;
  for (int i = 0; i < 10; i++) {
    scene::Op f;
    f.Rect = {uni(-40, 40), uni(-40, 40), uni(8, 90), uni(8, 90)};
    f.Color = {std::uint8_t(rng() % 256), std::uint8_t(rng() % 256), std::uint8_t(rng() % 256),
               std::uint8_t(rng() % 256)};
    float cx = uni(30, 220), cy = uni(30, 220);
    switch (i % 4) {
      case 0:
        f.Transform = scene::Translation(cx, cy).Mul(scene::Rotation(uni(-80, 80)));
        break;
      case 1:
        f.Transform = scene::Matrix(uni(0.6f, 1.6f), uni(-0.4f, 0.4f), uni(-0.4f, 0.4f),
                                    uni(0.6f, 1.6f), cx, cy);
        break;
      case 2:
        f.Transform = scene::Projective(1, 0.1f, -0.1f, 1, cx, cy, uni(-0.002f, 0.002f),
                                        uni(-0.002f, 0.002f));
        break;
      default:
        f.Transform = scene::Translation(cx + 0.5f, cy - 0.25f);
        break;
    }
    int what = int(rng() % 4);
    if (what >= 1) {
      float r = uni(1, 16);
      f.Radii = {r, r, 0, r * 0.5f};
    }
    if (what == 2) {
      f.Border = {2, 1.5f, 3, 1};
      f.BorderColor = {230, 40, 20, 200};
    }
    if (what == 3) {
      f.Paint = scene::PaintLinear;
      f.Color2 = {10, 200, std::uint8_t(rng() % 256), 220};
      f.Gradient = {f.Rect.X, f.Rect.Y, f.Rect.X + f.Rect.W, f.Rect.Y + f.Rect.H};
    }
    if (i % 5 == 4) {
      scene::Op sh = f;
      sh.Kind = scene::KindShadow;
      sh.Cast = f.Rect;
      sh.CastRadii = f.Radii;
      sh.Rect = {f.Rect.X + 3, f.Rect.Y + 4, f.Rect.W, f.Rect.H};
      sh.Blur = float(rng() % 3) * 4;
      sh.Paint = scene::PaintSolid;
      sh.Border = {};
      sh.Color = {0, 0, 0, 140};
      s.Ops.push_back(sh);
    }
    s.Ops.push_back(f);
  }
  return s;
}

// How many channels differ from the software renderer's by more than `by`.
std::size_t rasterOver(const scene::Scene& s, const std::vector<std::uint8_t>& got, int by) {
  raster::Renderer r;
  r.SetProcs(1);
  r.Render(s);
  auto want = r.Frame().RGBA();
  std::size_t n = 0;
  for (std::size_t k = 0; k < got.size() && k < want.size(); k++) {
    n += std::abs(int(got[k]) - int(want[k])) > by;
  }
  return n;
}

// The "transforms" row of the tolerance table: both renderers take 16 samples of a pixel near a
// transformed edge and decide each sample by a distance in float, so a sample lying on the edge
// may fall either way: a channel may then differ by one sample (16 steps); everywhere else they
// agree within one step.
TEST(ReplayRasterTest, TransformedInstancesAgreeWithTheSoftwareRenderer) {
  for (std::uint32_t seed = 1; seed <= 6; seed++) {
    scene::Scene s = transformedScene(seed);
    Builder b;
    b.Build(s, nullptr);
    auto got = Replay(b, s.Width, s.Height);
    EXPECT_LE(rasterWorst(s, got), 17) << "seed " << seed;
    EXPECT_LE(rasterOver(s, got, 1), 8u) << "seed " << seed;
  }
}

// The "blur" row: images drawn blurred through the BlurredImage hook, whose copies the pass
// shaders make (down pass and two blur passes, each rounded to 8 bits), against the software
// renderer's image blur.
TEST(ReplayRasterTest, BlurredImagesAgreeWithTheSoftwareRenderer) {
  for (std::uint32_t seed = 1; seed <= 3; seed++) {
    std::mt19937 rng(seed);
    auto uni = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); };
    scene::Scene s;
    s.Width = s.Height = 256;
    std::vector<std::unique_ptr<scene::Image>> images;  // sources, then blurred copies
    for (int i = 0; i < 4; i++) {
      auto img = std::make_unique<scene::Image>();
      img->W = 16 + std::int64_t(rng() % 48);
      img->H = 16 + std::int64_t(rng() % 48);
      img->Pix.resize(std::size_t(img->W * img->H * 4));
      for (std::size_t k = 0; k < img->Pix.size(); k += 4) {
        // Smooth content with hard blocks, so the blur has edges to spread.
        auto x = std::int64_t(k / 4) % img->W, y = std::int64_t(k / 4) / img->W;
        auto a = std::uint8_t(((x / 5 + y / 7) % 2) ? 255 : 120);
        img->Pix[k] = std::uint8_t(x * 4 % (a + 1)),
        img->Pix[k + 1] = std::uint8_t(y * 3 % (a + 1));
        img->Pix[k + 2] = std::uint8_t(rng() % (a + 1u)), img->Pix[k + 3] = a;
      }
      scene::Op op;
      op.Kind = scene::KindImage;
      op.Image = img.get();
      op.Rect = {uni(-10, 150), uni(-10, 150), uni(30, 120), uni(30, 120)};
      op.Src = {float(rng() % 4), float(rng() % 4), float(img->W - 5), float(img->H - 5)};
      op.Blur = float(2 + rng() % 10);
      s.Ops.push_back(op);
      images.push_back(std::move(img));
    }
    std::size_t sources = images.size();
    auto handle = [&](scene::Image& img) -> Texture {
      for (std::size_t k = 0; k < images.size(); k++) {
        if (images[k].get() == &img) return k + 1;
      }
      return 0;
    };
    Builder b;
    b.BlurredImage = [&](scene::Image& img, const scene::Backdrop& bd) -> Texture {
      images.push_back(BlurImage(img, bd));
      return images.size();
    };
    b.Build(s, handle);
    ASSERT_EQ(images.size(), 2 * sources);
    auto got = Replay(b, s.Width, s.Height, [&](Texture t) -> const scene::Image* {
      return t >= 1 && t <= images.size() ? images[t - 1].get() : nullptr;
    });
    // Inside, both sides agree within two steps. Within one blurred texel of the edge they sample
    // the copy's fractional source rectangle differently: the shader clamps the coordinate half a
    // texel inside it, the software renderer clamps to the whole texels the rectangle touches.
    raster::Renderer r;
    r.SetProcs(1);
    r.Render(s);
    auto want = r.Frame().RGBA();
    int worst = 0, worstInside = 0;
    for (std::size_t k = 0; k < got.size(); k++) {
      int d = std::abs(int(got[k]) - int(want[k]));
      float x = float((k / 4) % 256) + 0.5f, y = float(k / 4 / 256) + 0.5f;
      bool rim = false;
      for (const scene::Op& op : s.Ops) {
        const scene::Rect& q = op.Rect;
        float m = float(scene::ImageBlur(*op.Image, op.Src, op.Blur).Down) *
                      std::max(q.W / op.Src.W, q.H / op.Src.H) +
                  1;
        bool in = x > q.X - 1 && y > q.Y - 1 && x < q.X + q.W + 1 && y < q.Y + q.H + 1;
        bool deep = x > q.X + m && y > q.Y + m && x < q.X + q.W - m && y < q.Y + q.H - m;
        rim = rim || (in && !deep);
      }
      worst = std::max(worst, d);
      if (!rim) worstInside = std::max(worstInside, d);
    }
    EXPECT_LE(worstInside, 2) << "seed " << seed;
    EXPECT_LE(worst, 16) << "seed " << seed;
  }
}

// Software twins of two effects: a gradient across the effect, and its backdrop with the
// channels turned around.
class ReplayGradientFx : public scene::EffectPixels {
 public:
  void Begin(const scene::EffectOp&, const scene::Rect& r, const std::array<float, 4>&) override {
    r_ = r;
  }
  std::array<float, 4> Color(float x, float y, const scene::BackdropImage*) override {
    float t = std::clamp((x - r_.X) / std::max(r_.W, 1.0f), 0.0f, 1.0f);
    float u = std::clamp((y - r_.Y) / std::max(r_.H, 1.0f), 0.0f, 1.0f);
    return {t * 0.7f, u * 0.7f, 0.7f - t * 0.7f, 0.7f};
  }

 private:
  scene::Rect r_;
};

class ReplayBackdropFx : public scene::EffectPixels {
 public:
  void Begin(const scene::EffectOp&, const scene::Rect&, const std::array<float, 4>&) override {}
  std::array<float, 4> Color(float x, float y, const scene::BackdropImage* b) override {
    if (!b) return {0, 0, 0, 0};
    std::array<float, 3> c = b->Sample(x, y);
    return {c[2], c[0], c[1], 1};
  }
};

// The "effects" row: plain effects and backdrop effects (blurred and sharp, some transformed)
// over random fills. The backdrop passes round each pass to 8 bits as the software renderer's
// reader does; sampling the backdrop is the same function on both sides.
TEST(ReplayRasterTest, EffectsAgreeWithTheSoftwareRenderer) {
  auto gradient = std::make_shared<scene::Effect>();
  gradient->Pixels = [] { return std::make_shared<ReplayGradientFx>(); };
  auto backdrop = std::make_shared<scene::Effect>();
  backdrop->Backdrop = true;
  backdrop->Pixels = [] { return std::make_shared<ReplayBackdropFx>(); };
  for (std::uint32_t seed = 1; seed <= 4; seed++) {
    scene::Scene s = classScene(int(seed % 3), seed);
    std::mt19937 rng(seed);
    auto uni = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); };
    for (int i = 0; i < 4; i++) {
      scene::EffectOp e;
      e.Effect = i % 2 ? backdrop : gradient;
      e.Blur = i == 1 ? 0 : uni(2, 12);
      s.Effects.push_back(e);
      scene::Op op;
      op.Kind = scene::KindEffect;
      op.Start = std::int32_t(i);
      op.Rect = {uni(0, 150), uni(0, 150), uni(20, 100), uni(20, 100)};
      float r = uni(0, 12);
      op.Radii = {r, r, r, r};
      if (i == 3) op.Transform = scene::Translation(20, 10).Mul(scene::Rotation(uni(-30, 30)));
      op.Opacity = i == 2 ? 0.6f : 0;
      s.Ops.push_back(op);
    }
    Builder b;
    b.Build(s, nullptr);
    ASSERT_EQ(b.Backdrops.size(), 2u);
    auto got = Replay(b, s.Width, s.Height);
    // Coverage of rounded and rotated edges adds the one step those rows allow; blending over
    // translucent fills another.
    EXPECT_LE(rasterWorst(s, got), 2) << "seed " << seed;
  }
}

// The "clip masks" row: clips the analytic reduction cannot express (nested rounded clips,
// rotated clips, a square clip inside a masked parent) go through mask textures that the
// software renderer's clip-mask drawing fills; the replay samples them as the shader does.
TEST(ReplayRasterTest, ClipMasksAgreeWithTheSoftwareRenderer) {
  std::array<int, 4> modes{};
  for (std::uint32_t seed = 1; seed <= 4; seed++) {
    std::mt19937 rng(seed);
    auto uni = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); };
    scene::Scene s = classScene(int(seed % 3), seed);
    std::vector<scene::Op> ops;
    scene::Op outer;
    outer.Kind = scene::KindPushClip;
    outer.Rect = {uni(10, 40), uni(10, 40), uni(150, 200), uni(150, 200)};
    outer.Radii = {30, 30, 30, 30};
    if (seed % 2 == 0) {
      outer.Transform = scene::Translation(128, 128)
                            .Mul(scene::Rotation(uni(-20, 20)))
                            .Mul(scene::Translation(-128, -128));
    }
    scene::Op inner = outer;
    inner.Transform = {};
    inner.Rect = {outer.Rect.X + uni(5, 60), outer.Rect.Y + uni(5, 60), 120, 110};
    inner.Radii = {18, 0, 18, 0};
    scene::Op square = inner;
    square.Rect = {inner.Rect.X + 10.5f, inner.Rect.Y + 8.25f, 80.5f, 70};
    square.Radii = {};
    scene::Op pop;
    pop.Kind = scene::KindPopClip;
    ops.push_back(outer);
    ops.insert(ops.end(), s.Ops.begin(), s.Ops.begin() + 4);
    ops.push_back(inner);
    ops.insert(ops.end(), s.Ops.begin() + 4, s.Ops.begin() + 8);
    ops.push_back(square);
    ops.insert(ops.end(), s.Ops.begin() + 8, s.Ops.end());
    ops.insert(ops.end(), {pop, pop, pop});
    s.Ops = ops;
    std::vector<const scene::Image*> handles;
    Builder b;
    b.Build(s, [&](scene::Image& img) -> Texture {
      handles.push_back(&img);
      return handles.size();
    });
    for (const Instance& in : b.Instances) modes[std::size_t(in.Transform1[3]) % 4]++;
    auto got = Replay(b, s.Width, s.Height, [&](Texture t) -> const scene::Image* {
      return t >= 1 && t <= handles.size() ? handles[t - 1] : nullptr;
    });
    // Masks hold the software renderer's own coverage, sampled at texel centres.
    EXPECT_LE(rasterWorst(s, got), 1) << "seed " << seed;
  }
  EXPECT_GT(modes[ClipMaskOwn], 0);
  EXPECT_GT(modes[ClipMaskParent], 0);
}

TEST(ReplayRasterTest, AgreesWithTheSoftwareRendererByClass) {
  struct Tolerance {
    const char* name;
    int maxDiff;
  } table[] = {
      {"square corners", 1},
      // Rounded edges: the two renderers' corner coverage differs by at most one step, and the
      // difference can grow by one more where translucent fills overlap.
      {"rounded corners", 2},
      {"borders", 2},
      // Gradients evaluate the same interpolation in float on both sides (square edges).
      {"linear gradients", 1},
      {"gradients of stops", 1},
      // Stripe edges are a distance coverage on both sides.
      {"stripes", 1},
      // Dashes: within two steps, except that a pixel holding a corner of the rectangle, whose
      // centre lies beyond both edges, may differ by up to 8 (checked apart).
      {"dashes and painted borders", 2},
      {"inset shadows", 2},
      {"holes", 2},
      {"Oklab and conic gradients", 2},
  };
  for (int cls = 0; cls < 10; cls++) {
    SCOPED_TRACE(table[cls].name);
    for (std::uint32_t seed = 1; seed <= 4; seed++) {
      scene::Scene s = classScene(cls, seed);
      Builder b;
      b.Build(s, nullptr);
      auto got = Replay(b, s.Width, s.Height);
      int worst = rasterWorst(s, got, cls == 6 ? 8 : -1);
      EXPECT_LE(worst, table[cls].maxDiff) << "seed " << seed;
    }
  }
}

// Images scaled up and down with smooth sampling, textures kept in memory.
TEST(ReplayRasterTest, ImagesAgreeWithTheSoftwareRenderer) {
  std::vector<std::unique_ptr<scene::Image>> images;
  for (std::uint32_t seed = 1; seed <= 3; seed++) {
    std::mt19937 rng(seed);
    auto uni = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); };
    scene::Scene s;
    s.Width = s.Height = 256;
    images.clear();
    for (int i = 0; i < 6; i++) {
      auto img = std::make_unique<scene::Image>();
      img->W = 8 + std::int64_t(rng() % 24);
      img->H = 8 + std::int64_t(rng() % 24);
      img->Pix.resize(std::size_t(img->W * img->H * 4));
      for (std::size_t k = 0; k < img->Pix.size(); k += 4) {
        auto a = std::uint8_t(rng() % 256);
        for (std::size_t c = 0; c < 3; c++) img->Pix[k + c] = std::uint8_t(rng() % (a + 1u));
        img->Pix[k + 3] = a;
      }
      scene::Op op;
      op.Kind = scene::KindImage;
      op.Image = img.get();
      op.Rect = {uni(-10, 200), uni(-10, 200), uni(4, 120), uni(4, 120)};
      op.Src = {0, 0, float(img->W), float(img->H)};
      op.Grayscale = i % 3 == 1;
      op.Pixelated = i % 2 == 1;
      s.Ops.push_back(op);
      images.push_back(std::move(img));
    }
    auto handle = [&](scene::Image& img) -> Texture {
      for (std::size_t k = 0; k < images.size(); k++) {
        if (images[k].get() == &img) return k + 1;
      }
      return 0;
    };
    Builder b;
    b.Build(s, handle);
    auto got = Replay(b, s.Width, s.Height, [&](Texture t) -> const scene::Image* {
      return t >= 1 && t <= images.size() ? images[t - 1].get() : nullptr;
    });
    int worst = rasterWorst(s, got);
    // Both sides sample bilinearly in float; overlapping translucent images add one rounding
    // step, as fills do.
    EXPECT_LE(worst, 2) << "seed " << seed;
  }
}

// Video frames (two-plane luma and chroma) in each matrix code, colour and grayscale: the
// renderer's textures hold the planes' bytes in their first channels.
TEST(ReplayRasterTest, VideoFramesAgreeWithTheSoftwareRenderer) {
  std::mt19937 rng(7);
  scene::Scene s;
  s.Width = s.Height = 200;
  std::vector<std::shared_ptr<scene::Image>> frames;
  std::vector<std::unique_ptr<scene::Image>> textures;
  std::vector<std::pair<const scene::Image*, Texture>> luma, chroma;
  auto planeTexture = [&](const scene::Plane& p, std::int64_t w, std::int64_t h, int channels) {
    auto t = std::make_unique<scene::Image>();
    t->W = w, t->H = h;
    t->Pix.assign(std::size_t(w * h * 4), 0);
    for (std::int64_t y = 0; y < h; y++) {
      for (std::int64_t x = 0; x < w; x++) {
        for (int c = 0; c < channels; c++) {
          t->Pix[std::size_t((y * w + x) * 4 + c)] = p.Pix[std::size_t(y * p.Stride + x * channels + c)];
        }
      }
    }
    textures.push_back(std::move(t));
    return Texture(textures.size());
  };
  for (int i = 0; i < 12; i++) {
    auto img = std::make_shared<scene::Image>();
    img->W = 6 + std::int64_t(rng() % 20);
    img->H = 6 + std::int64_t(rng() % 20);
    auto sf = std::make_shared<scene::Surface>();
    sf->Format = scene::SurfaceFormat::NV12;
    sf->Matrix = scene::YUVMatrix(i % 6);
    std::int64_t cw = (img->W + 1) / 2, ch = (img->H + 1) / 2;
    sf->Planes[0] = {std::vector<std::uint8_t>(std::size_t(img->W * img->H)), img->W};
    sf->Planes[1] = {std::vector<std::uint8_t>(std::size_t(cw * ch * 2)), cw * 2};
    for (auto& v : sf->Planes[0].Pix) v = std::uint8_t(16 + rng() % 220);
    for (auto& v : sf->Planes[1].Pix) v = std::uint8_t(16 + rng() % 225);
    img->Surface = sf;
    luma.push_back({img.get(), planeTexture(sf->Planes[0], img->W, img->H, 1)});
    chroma.push_back({img.get(), planeTexture(sf->Planes[1], cw, ch, 2)});
    scene::Op op;
    op.Kind = scene::KindImage;
    op.Image = img.get();
    op.Rect = {float(rng() % 150), float(rng() % 150), float(10 + rng() % 60),
               float(10 + rng() % 60)};
    op.Src = {0, 0, float(img->W), float(img->H)};
    op.Grayscale = i % 4 == 3;
    s.Ops.push_back(op);
    frames.push_back(std::move(img));
  }
  auto find = [](const auto& list, const scene::Image& img) {
    for (const auto& [image, t] : list) {
      if (image == &img) return t;
    }
    return Texture(0);
  };
  Builder b;
  b.Chroma = [&](scene::Image& img) { return find(chroma, img); };
  b.Build(s, [&](scene::Image& img) { return find(luma, img); });
  auto got = Replay(b, s.Width, s.Height, [&](Texture t) -> const scene::Image* {
    return t >= 1 && t <= textures.size() ? textures[t - 1].get() : nullptr;
  });
  std::size_t drawn = 0;
  for (std::size_t k = 3; k < got.size(); k += 4) drawn += got[k] != 0;
  EXPECT_GT(drawn, 2000u);
  EXPECT_LE(rasterWorst(s, got), 2);
}

// A glyph of random size placed in the atlas, its texels filled by `fill` (one entry per byte,
// BPP bytes a texel), at a random whole-pixel position with a random colour; false when the
// atlas has no room.
template <typename Fill>
bool randomGlyph(std::mt19937& rng, scene::Atlas& atlas, scene::Glyph& g, Fill&& fill) {
  g.UW = std::uint16_t(4 + rng() % 12);
  g.VH = std::uint16_t(4 + rng() % 12);
  std::vector<std::uint8_t> bits(std::size_t(g.UW) * g.VH * std::size_t(atlas.BPP()));
  fill(bits);
  std::int64_t x = 0, y = 0;
  if (!atlas.Alloc(g.UW, g.VH, &x, &y)) return false;
  atlas.Put(x, y, g.UW, g.VH, bits, std::int64_t(g.UW) * atlas.BPP());
  g.U = std::uint16_t(x);
  g.V = std::uint16_t(y);
  g.X = float(rng() % 110);
  g.Y = float(rng() % 110);
  g.Color = {std::uint8_t(rng() % 256), std::uint8_t(rng() % 256), std::uint8_t(rng() % 256),
             std::uint8_t(64 + rng() % 192)};
  return true;
}

// Runs of mask glyphs on whole pixels, plain and gradient paints, from a mask atlas in memory.
TEST(ReplayRasterTest, MaskGlyphsAgreeWithTheSoftwareRenderer) {
  for (std::uint32_t seed = 1; seed <= 3; seed++) {
    std::mt19937 rng(seed);
    scene::Scene s;
    s.Width = s.Height = 128;
    s.MaskAtlas = std::make_shared<scene::Atlas>(1, 256);
    s.Text.GammaRatios = scene::GammaRatios(1.8f);
    s.Text.Contrast = 0.5f;
    for (int i = 0; i < 20; i++) {
      scene::Glyph g;
      ASSERT_TRUE(randomGlyph(rng, *s.MaskAtlas, g, [&](std::vector<std::uint8_t>& bits) {
        for (auto& v : bits) v = std::uint8_t(rng() % 256);
      }));
      g.Thin = i % 3 == 0;
      s.Glyphs.push_back(g);
    }
    scene::Op plain;
    plain.Kind = scene::KindGlyphs;
    plain.Start = 0;
    plain.End = 10;
    scene::Op painted = plain;
    painted.Start = 10;
    painted.End = 20;
    painted.Paint = scene::PaintLinear;
    painted.Color = {250, 30, 30, 255};
    painted.Color2 = {20, 30, 240, 180};
    painted.Gradient = {0, 0, 128, 64};
    s.Ops = {plain, painted};
    Builder b;
    b.Build(s, nullptr);
    auto got = Replay(b, s.Width, s.Height, nullptr, s.MaskAtlas.get());
    // Texels are hit at their centres and the coverage correction runs in float on both sides.
    EXPECT_LE(rasterWorst(s, got), 1) << "seed " << seed;
    // Rotated runs sample the atlas bilinearly inside the cell on both sides; their cell edges
    // take 16 samples, as other transformed edges do.
    for (scene::Op& op : s.Ops) {
      op.Transform = scene::Translation(64, 64)
                         .Mul(scene::Rotation(float(seed) * 11))
                         .Mul(scene::Translation(-64, -64));
    }
    Builder rotated;
    rotated.Build(s, nullptr);
    got = Replay(rotated, s.Width, s.Height, nullptr, s.MaskAtlas.get());
    std::size_t drawn = 0;
    for (std::size_t k = 3; k < got.size(); k += 4) drawn += got[k] != 0;
    EXPECT_GT(drawn, 500u) << "seed " << seed;
    EXPECT_LE(rasterWorst(s, got), 1) << "seed " << seed;
  }
}

// Colour glyphs and subpixel glyphs (dual-source blending) from a colour atlas in memory, over a
// backdrop, on whole pixels and rotated.
TEST(ReplayRasterTest, ColourAndSubpixelGlyphsAgreeWithTheSoftwareRenderer) {
  for (std::uint32_t seed = 1; seed <= 3; seed++) {
    std::mt19937 rng(seed);
    scene::Scene s;
    s.Width = s.Height = 128;
    s.ColorAtlas = std::make_shared<scene::Atlas>(4, 256);
    s.Text.GammaRatios = scene::GammaRatios(1.8f);
    s.Text.Contrast = 0.5f;
    s.Text.SubpixelContrast = 0.25f;
    scene::Op backdrop;
    backdrop.Rect = {10, 10, 100, 100};
    backdrop.Color = {40, 160, 90, 255};
    for (int i = 0; i < 20; i++) {
      scene::Glyph g;
      g.Colored = i % 2 == 0;
      g.Subpixel = !g.Colored;
      ASSERT_TRUE(randomGlyph(rng, *s.ColorAtlas, g, [&](std::vector<std::uint8_t>& bits) {
        for (std::size_t k = 0; k < bits.size(); k += 4) {
          auto a = std::uint8_t(rng() % 256);
          for (std::size_t c = 0; c < 3; c++) {
            bits[k + c] = std::uint8_t(g.Colored ? rng() % (a + 1u) : rng() % 256);
          }
          bits[k + 3] = g.Colored ? a : 255;
        }
      }));
      s.Glyphs.push_back(g);
    }
    scene::Op run;
    run.Kind = scene::KindGlyphs;
    run.Start = 0;
    run.End = 20;
    s.Ops = {backdrop, run};
    Builder b;
    b.Build(s, nullptr);
    auto got = Replay(b, s.Width, s.Height, nullptr, nullptr, s.ColorAtlas.get());
    EXPECT_LE(rasterWorst(s, got), 1) << "seed " << seed;
    // Both kinds of glyph are drawn: leaving out either changes the frame.
    for (bool colored : {true, false}) {
      scene::Scene part = s;
      for (scene::Glyph& g : part.Glyphs) {
        if (g.Colored == colored) g.Color.A = 0, g.X = -100;
      }
      Builder without;
      without.Build(part, nullptr);
      auto less = Replay(without, s.Width, s.Height, nullptr, nullptr, s.ColorAtlas.get());
      std::size_t changed = 0;
      for (std::size_t k = 0; k < got.size(); k++) changed += got[k] != less[k];
      EXPECT_GT(changed, 200u) << "seed " << seed << (colored ? " colour" : " subpixel");
    }
    for (scene::Op& op : s.Ops) {
      op.Transform = scene::Translation(64, 64)
                         .Mul(scene::Rotation(float(seed) * 13))
                         .Mul(scene::Translation(-64, -64));
    }
    Builder rotated;
    rotated.Build(s, nullptr);
    got = Replay(rotated, s.Width, s.Height, nullptr, nullptr, s.ColorAtlas.get());
    EXPECT_LE(rasterWorst(s, got), 1) << "seed " << seed;
  }
}

}  // namespace
}  // namespace vantu::gpu::replay
