#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "vantu/internal/raster/raster_internal.h"
#include "vantu/internal/raster/raster_testing.h"

namespace vantu::raster {
namespace {

using testing::Blank;
using testing::Draw;
using testing::Px;

// Test effects: a solid colour, a horizontal gradient, and a tint of the blurred backdrop.
class SolidFx : public scene::EffectPixels {
 public:
  explicit SolidFx(Color4 c) : c_(c) {}
  void Begin(const scene::EffectOp&, const scene::Rect&, const std::array<float, 4>&) override {
    begins++;
  }
  std::array<float, 4> Color(float, float, const scene::BackdropImage*) override { return c_; }
  std::atomic<int> begins{0};

 private:
  Color4 c_;
};

class GradientFx : public scene::EffectPixels {
 public:
  void Begin(const scene::EffectOp&, const scene::Rect& r, const std::array<float, 4>&) override {
    r_ = r;
  }
  std::array<float, 4> Color(float x, float, const scene::BackdropImage*) override {
    const float t = clamp01((x - r_.X) / r_.W);
    return {t, 0, 1 - t, 1};
  }

 private:
  scene::Rect r_;
};

class TintFx : public scene::EffectPixels {
 public:
  void Begin(const scene::EffectOp&, const scene::Rect&, const std::array<float, 4>&) override {}
  std::array<float, 4> Color(float x, float y, const scene::BackdropImage* b) override {
    if (!b) return {0, 0, 0, 0};
    std::array<float, 3> c = b->Sample(x, y);
    return {c[0] * 0.5f, c[1], c[2], 1};
  }
};

std::shared_ptr<scene::Effect> effectOf(std::function<std::shared_ptr<scene::EffectPixels>()> f,
                                        bool backdrop = false) {
  auto e = std::make_shared<scene::Effect>();
  e->Pixels = std::move(f);
  e->Backdrop = backdrop;
  return e;
}

scene::Op effectOp(scene::Scene& s, std::shared_ptr<scene::Effect> e, scene::Rect r,
                   float blur = 0) {
  scene::EffectOp eo;
  eo.Effect = std::move(e);
  eo.Blur = blur;
  s.Effects.push_back(eo);
  scene::Op op;
  op.Kind = scene::KindEffect;
  op.Rect = r;
  op.Start = std::int32_t(s.Effects.size() - 1);
  return op;
}

TEST(Effects, RectanglesAndOpacity) {
  scene::Scene s = Blank(16, 8);
  auto solid = std::make_shared<SolidFx>(Color4{0.5f, 0, 0, 1});
  s.Ops = {effectOp(s, effectOf([&] { return solid; }), {2, 2, 8, 4})};
  auto px = Draw(s);
  EXPECT_EQ(Px(px, 16, 4, 3)[2], 128);  // stored directly: 0.5 -> 128
  EXPECT_EQ(Px(px, 16, 4, 3)[3], 255);  // Opacity 0 means opaque
  EXPECT_EQ(Px(px, 16, 11, 3)[3], 0);
  EXPECT_EQ(solid->begins.load(), 1);

  // A gradient effect sees its own rectangle as origin; an effect without pixels draws nothing.
  s.Ops.push_back(effectOp(s, effectOf(nullptr), {0, 0, 16, 8}));
  s.Ops.push_back(effectOp(s, effectOf([] { return std::make_shared<GradientFx>(); }),
                           {8, 0, 8, 2}));
  px = Draw(s);
  EXPECT_LT(Px(px, 16, 8, 0)[2], 20);
  EXPECT_GT(Px(px, 16, 15, 0)[2], 220);
  EXPECT_EQ(Px(px, 16, 4, 3)[2], 128);
}

TEST(Effects, BackdropTint) {
  // Blue on the left half, green on the right; the tint reads the backdrop without blur.
  scene::Scene s = Blank(32, 8);
  scene::Op left;
  left.Kind = scene::KindFill;
  left.Rect = {0, 0, 16, 8};
  left.Color = {0, 0, 255, 255};
  scene::Op right = left;
  right.Rect.X = 16;
  right.Color = {0, 255, 0, 255};
  s.Ops = {left, right,
           effectOp(s, effectOf([] { return std::make_shared<TintFx>(); }, true), {0, 0, 32, 8})};
  auto px = Draw(s);
  EXPECT_EQ(Px(px, 32, 4, 4)[0], 255);
  EXPECT_EQ(Px(px, 32, 28, 4)[1], 255);
  EXPECT_EQ(Px(px, 32, 28, 4)[0], 0);
  // With blur the boundary softens but far parts stay uniform (edges repeat).
  s.Effects.back().Blur = 4;
  px = Draw(s);
  EXPECT_EQ(Px(px, 32, 0, 0)[0], 255);
  EXPECT_GT(Px(px, 32, 15, 4)[1], 0);
  EXPECT_GT(Px(px, 32, 15, 4)[0], 0);
}

TEST(Effects, GlyphMasksSkipColourGlyphs) {
  auto atlas = testing::MaskAtlasOf(2, 2, [](std::int64_t, std::int64_t) { return 255; });
  scene::Scene s = Blank(8, 4);
  s.MaskAtlas = atlas;
  scene::Glyph g;
  g.UW = 2, g.VH = 2;
  scene::Glyph emoji = g;
  emoji.X = 4;
  emoji.Colored = true;
  s.Glyphs = {g, emoji};
  auto solid = std::make_shared<SolidFx>(Color4{0, 1, 0, 1});
  scene::Op op = effectOp(s, effectOf([&] { return solid; }), {0, 0, 8, 4});
  s.Effects.back().Glyphs = {0, 2};
  s.Ops = {op};
  auto px = Draw(s);
  EXPECT_EQ(Px(px, 8, 1, 1)[1], 255);
  EXPECT_EQ(Px(px, 8, 5, 1)[3], 0);
}

TEST(Effects, CacheKeyedByIdAndPruned) {
  int made = 0;
  std::weak_ptr<scene::EffectPixels> alive;
  auto fx = effectOf([&] {
    made++;
    auto p = std::make_shared<SolidFx>(Color4{1, 1, 1, 1});
    alive = p;
    return p;
  });
  scene::Scene with = Blank(8, 8);
  with.Ops = {effectOp(with, fx, {0, 0, 4, 4})};
  scene::Scene without = Blank(8, 8);
  Renderer r;
  r.SetProcs(1);
  r.Render(with);
  r.Invalidate();
  r.Render(with);
  EXPECT_EQ(made, 1);
  for (int i = 0; i < 130; i++) r.Render(without);
  EXPECT_TRUE(alive.expired());
  r.Render(with);
  EXPECT_EQ(made, 2);
}

scene::Scene instancedScene(std::vector<std::array<float, 4>> rects, std::int32_t words) {
  scene::Scene s = Blank(64, 64);
  auto solid = std::make_shared<SolidFx>(Color4{1, 0, 0, 1});
  scene::Op before;
  before.Kind = scene::KindFill;
  s.Ops.push_back(before);
  scene::Op op = effectOp(s, effectOf([solid] { return solid; }), {0, 0, 64, 64});
  scene::EffectOp& e = s.Effects.back();
  e.InstanceWords = words;
  e.Instance = 10;
  for (const auto& r : rects) {
    for (float v : r) {
      std::uint32_t w;
      std::memcpy(&w, &v, 4);
      e.Instances.push_back(w);
    }
    for (std::int32_t k = 4; k < words; k++) e.Instances.push_back(std::uint32_t(k));
  }
  s.Ops.push_back(op);
  s.Ops.push_back(before);
  return s;
}

TEST(Instances, SplitIndices) {
  scene::Scene s = instancedScene({{1, 1, 4, 4}, {8, 8, 0, 4}, {20, 20, 4, 4}}, 6);
  std::vector<IRect> bounds = {{0, 0, 1, 1}, {0, 0, 64, 64}, {2, 2, 3, 3}};
  Instancer in;
  const scene::Scene* out;
  const std::vector<IRect>* ob;
  in.split(s, bounds, &out, &ob);
  ASSERT_EQ(out->Ops.size(), 4u);  // the middle copy is empty
  EXPECT_EQ(out->Effects[std::size_t(out->Ops[1].Start)].Instance, 10);
  EXPECT_EQ(out->Effects[std::size_t(out->Ops[2].Start)].Instance, 12);
  EXPECT_EQ(out->Effects[std::size_t(out->Ops[2].Start)].Instances.size(), 6u);
  EXPECT_EQ(out->Ops[2].Rect.X, 20);
  EXPECT_EQ((*ob)[3], (IRect{2, 2, 3, 3}));  // later operations shift with their bounds
  EXPECT_EQ((*ob)[1], (IRect{0, 0, 9, 9}));  // the copy's padded bounds within the op's

  // Five words per copy or fewer: not instanced, nothing copied.
  scene::Scene five = instancedScene({{1, 1, 4, 4}}, 5);
  in.split(five, bounds, &out, &ob);
  EXPECT_EQ(out, &five);
  // A copy outside the operation's bounds is dropped.
  bounds[1] = {0, 0, 10, 10};
  in.split(s, bounds, &out, &ob);
  EXPECT_EQ(out->Ops.size(), 3u);
}

TEST(Instances, EnabledOnceFromAnyThread) {
  std::thread a(EnableInstances), b(EnableInstances);
  a.join();
  b.join();
  EnableInstances();
  scene::Scene s = instancedScene({{1, 1, 4, 4}, {20, 20, 4, 4}}, 6);
  auto px = Draw(s);
  EXPECT_EQ(Px(px, 64, 2, 2)[2], 255);
  EXPECT_EQ(Px(px, 64, 21, 21)[2], 255);
  EXPECT_EQ(Px(px, 64, 10, 10)[3], 0);
}

}  // namespace
}  // namespace vantu::raster
