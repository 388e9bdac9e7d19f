#include "vantu/internal/gpu/replay/replay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>

#include "vantu/internal/scene/atlas.h"
#include "vantu/internal/scene/effect.h"
#include "vantu/internal/scene/text.h"

namespace vantu::gpu::replay {
namespace {

// A gradient across an effect, and an effect showing its backdrop with its channels turned.
class InvarianceGradientFx : public scene::EffectPixels {
 public:
  void Begin(const scene::EffectOp&, const scene::Rect& r, const std::array<float, 4>&) override {
    r_ = r;
  }
  std::array<float, 4> Color(float x, float, const scene::BackdropImage*) override {
    float t = std::clamp((x - r_.X) / std::max(r_.W, 1.0f), 0.0f, 1.0f);
    return {t * 0.5f, 0.2f, 0.5f - t * 0.5f, 0.5f};
  }

 private:
  scene::Rect r_;
};

class InvarianceBackdropFx : public scene::EffectPixels {
 public:
  void Begin(const scene::EffectOp&, const scene::Rect&, const std::array<float, 4>&) override {}
  std::array<float, 4> Color(float x, float y, const scene::BackdropImage* b) override {
    if (!b) return {0, 0, 0, 0};
    std::array<float, 3> c = b->Sample(x, y);
    return {c[1], c[2], c[0], 1};
  }
};

// Images, a mask atlas of glyphs and two effects shared by the random scenes.
struct InvarianceResources {
  std::vector<std::unique_ptr<scene::Image>> images;
  std::shared_ptr<scene::Atlas> mask = std::make_shared<scene::Atlas>(1, 128);
  std::vector<scene::Glyph> glyphs;
  std::shared_ptr<scene::Effect> gradient = std::make_shared<scene::Effect>();
  std::shared_ptr<scene::Effect> backdrop = std::make_shared<scene::Effect>();

  InvarianceResources() {
    std::mt19937 rng(99);
    for (int i = 0; i < 3; i++) {
      auto img = std::make_unique<scene::Image>();
      img->W = img->H = 12 + 5 * i;
      img->Pix.resize(std::size_t(img->W * img->H * 4));
      for (std::size_t k = 0; k < img->Pix.size(); k += 4) {
        auto a = std::uint8_t(rng() % 256);
        for (std::size_t c = 0; c < 3; c++) img->Pix[k + c] = std::uint8_t(rng() % (a + 1u));
        img->Pix[k + 3] = a;
      }
      images.push_back(std::move(img));
    }
    for (int i = 0; i < 8; i++) {
      scene::Glyph g;
      g.UW = std::uint16_t(5 + i), g.VH = std::uint16_t(9 + i % 3);
      std::vector<std::uint8_t> bits(std::size_t(g.UW) * g.VH);
      for (auto& v : bits) v = std::uint8_t(rng() % 256);
      std::int64_t x = 0, y = 0;
      mask->Alloc(g.UW, g.VH, &x, &y);
      mask->Put(x, y, g.UW, g.VH, bits, g.UW);
      g.U = std::uint16_t(x), g.V = std::uint16_t(y);
      glyphs.push_back(g);
    }
    gradient->Pixels = [] { return std::make_shared<InvarianceGradientFx>(); };
    backdrop->Backdrop = true;
    backdrop->Pixels = [] { return std::make_shared<InvarianceBackdropFx>(); };
  }

  Texture handle(scene::Image& img) const {
    for (std::size_t k = 0; k < images.size(); k++) {
      if (images[k].get() == &img) return k + 1;
    }
    return 0;
  }
  const scene::Image* image(Texture t) const {
    return t >= 1 && t <= images.size() ? images[t - 1].get() : nullptr;
  }
};

const InvarianceResources& resources() {
  static const InvarianceResources r;
  return r;
}

// Images, glyph runs and effects for the random scenes.
bool addRandomExtra(scene::Scene& s, int what, std::mt19937& rng) {
  auto uni = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); };
  const InvarianceResources& res = resources();
  scene::Op op;
  op.Rect = {uni(-20, 500), uni(-20, 380), uni(10, 160), uni(10, 120)};
  if (what == 3) {
    op.Kind = scene::KindImage;
    op.Image = res.images[rng() % res.images.size()].get();
    op.Src = {0, 0, float(op.Image->W), float(op.Image->H)};
  } else if (what == 4) {
    op.Kind = scene::KindGlyphs;
    op.Start = std::int32_t(s.Glyphs.size());
    for (int k = 0; k < 6; k++) {
      scene::Glyph g = res.glyphs[rng() % res.glyphs.size()];
      g.X = std::round(op.Rect.X) + float(k * 14), g.Y = std::round(op.Rect.Y);
      g.Color = {std::uint8_t(rng() % 256), 30, std::uint8_t(rng() % 256), 230};
      s.Glyphs.push_back(g);
    }
    op.End = std::int32_t(s.Glyphs.size());
  } else if (what == 5) {
    scene::EffectOp e;
    e.Effect = rng() % 2 ? res.backdrop : res.gradient;
    e.Blur = float(rng() % 3) * 4;
    op.Kind = scene::KindEffect;
    op.Start = std::int32_t(s.Effects.size());
    float r = float(rng() % 3) * 6;
    op.Radii = {r, r, r, r};
    s.Effects.push_back(e);
  } else {
    return false;
  }
  s.Ops.push_back(op);
  return true;
}

scene::Scene randomScene(std::uint32_t seed) {
  std::mt19937 rng(seed);
  auto uni = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); };
  auto pick = [&](int n) { return int(rng() % std::uint32_t(n)); };
  scene::Scene s;
  s.Width = 640;
  s.Height = 480;
  s.MaskAtlas = resources().mask;
  s.Text.GammaRatios = scene::GammaRatios(1.8f);
  s.Text.Contrast = 0.5f;
  int open = 0;
  for (int i = 0; i < 40; i++) {
    int what = pick(10);
    if (what == 0 && open < 2) {
      scene::Op c;
      c.Kind = scene::KindPushClip;
      c.Rect = {float(pick(200)), float(pick(200)), float(200 + pick(400)), float(150 + pick(300))};
      if (pick(2)) c.Radii = {12, 12, 12, 12};
      s.Ops.push_back(c);
      open++;
      continue;
    }
    if (what == 1 && open > 0) {
      scene::Op p;
      p.Kind = scene::KindPopClip;
      s.Ops.push_back(p);
      open--;
      continue;
    }
    if (what == 2) {
      scene::Op sh;
      sh.Kind = scene::KindShadow;
      float w = uni(100, 500), h = uni(100, 400);
      sh.Cast = {uni(0, 400), uni(0, 300), w, h};
      sh.Rect = {sh.Cast.X - 4, sh.Cast.Y + 2, w + 8, h + 8};
      float r = float(pick(3)) * 8;
      sh.Radii = sh.CastRadii = {r, r, r, r};
      sh.Continuous = pick(2) == 0;
      sh.Blur = float(pick(3)) * 6;
      sh.Color = {0, 0, 0, 120};
      s.Ops.push_back(sh);
      continue;
    }
    if (pick(3) == 0 && addRandomExtra(s, what, rng)) continue;
    scene::Op f;
    f.Kind = scene::KindFill;
    bool big = pick(3) == 0;
    float w = big ? uni(150, 700) : uni(4, 120), h = big ? uni(150, 500) : uni(4, 120);
    f.Rect = {uni(-50, 600), uni(-50, 440), w, h};
    if (pick(2))
      f.Rect = {std::round(f.Rect.X), std::round(f.Rect.Y), std::round(w), std::round(h)};
    f.Color = {std::uint8_t(pick(256)), std::uint8_t(pick(256)), std::uint8_t(pick(256)),
               std::uint8_t(pick(3) == 0 ? 255 : pick(256))};
    int shape = pick(4);
    if (shape >= 1) {
      float r = uni(2, 30);
      f.Radii = {r, r, r, r};
      f.Continuous = shape == 3;
    }
    if (pick(3) == 0) {
      f.Border = {2, 3, 2, 3};
      f.BorderColor = {200, 10, 10, 255};
      if (pick(2)) f.Color.A = 0;
    }
    s.Ops.push_back(f);
  }
  return s;
}

void plainBuilder(Builder& b) {
  b.NoCull = b.NoRingSplit = b.NoShadowSplit = b.NoCornerSplit = b.NoJoin = true;
}

TEST(ReplayTest, SplittingCullingAndJoiningDrawTheSameBytes) {
  struct Variant {
    const char* name;
    void (*set)(Builder&);
  } variants[] = {
      {"culling", [](Builder& b) { plainBuilder(b), b.NoCull = false; }},
      {"bands", [](Builder& b) { plainBuilder(b), b.NoRingSplit = b.NoShadowSplit = false; }},
      {"opaque cores", [](Builder& b) { plainBuilder(b), b.Opaque = true; }},
      {"corner cuts",
       [](Builder& b) {
         plainBuilder(b);
         b.NoCornerSplit = false;
         b.SplitCorners();
       }},
      {"classes and joining",
       [](Builder& b) { plainBuilder(b), b.Classes = true, b.NoJoin = false; }},
      {"everything",
       [](Builder& b) {
         b.Classes = b.Opaque = true;
         b.SplitCorners();
       }},
  };
  int split = 0;
  std::int64_t culled = 0, cores = 0;
  std::array<int, 8> kinds{};
  for (std::uint32_t seed = 1; seed <= 12; seed++) {
    SCOPED_TRACE(seed);
    scene::Scene s = randomScene(seed);
    for (const scene::Op& op : s.Ops) kinds[op.Kind % 8]++;
    Builder base;
    plainBuilder(base);
    const InvarianceResources& res = resources();
    auto handle = [&](scene::Image& img) { return res.handle(img); };
    auto textures = [&](Texture t) { return res.image(t); };
    base.Build(s, handle);
    auto want = Replay(base, s.Width, s.Height, textures, s.MaskAtlas.get());
    for (const Variant& v : variants) {
      SCOPED_TRACE(v.name);
      Builder b;
      v.set(b);
      b.Build(s, handle);
      if (b.Batches.size() != base.Batches.size()) split++;
      culled += b.Culled;
      cores += b.OpaqueCores;
      auto got = Replay(b, s.Width, s.Height, textures, s.MaskAtlas.get());
      std::size_t diff = 0;
      for (std::size_t k = 0; k < got.size(); k++) diff += got[k] != want[k];
      EXPECT_EQ(diff, 0u);
    }
  }
  // The scenes do exercise the paths under test.
  EXPECT_GT(split, 12);
  EXPECT_GT(culled, 0);
  EXPECT_GT(cores, 0);
  EXPECT_GT(kinds[scene::KindImage], 0);
  EXPECT_GT(kinds[scene::KindGlyphs], 0);
  EXPECT_GT(kinds[scene::KindEffect], 0);
}

TEST(ReplayTest, ExactEdgeCoverage) {
  scene::Scene s;
  s.Width = 32;
  s.Height = 4;
  scene::Op f;
  f.Rect = {10.25f, 0, 10.5f, 4};
  f.Color = {255, 255, 255, 255};
  s.Ops = {f};
  Builder b;
  b.Build(s, nullptr);
  auto pix = Replay(b, 32, 4);
  EXPECT_EQ(pix[10 * 4 + 3], 191);  // 0.75 of the pixel centred at 10.5
  EXPECT_EQ(pix[20 * 4 + 3], 191);
  EXPECT_EQ(pix[15 * 4 + 3], 255);
}

}  // namespace
}  // namespace vantu::gpu::replay
