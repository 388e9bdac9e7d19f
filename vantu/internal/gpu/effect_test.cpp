#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "vantu/internal/gpu/gpu.h"
#include "vantu/internal/gpu/gpu_internal.h"
#include "vantu/internal/gpu/gpu_testing.h"
#include "vantu/internal/scene/atlas.h"

namespace vantu::gpu {
namespace {

std::shared_ptr<scene::Effect> effectWith(bool layout, bool backdrop) {
  auto e = std::make_shared<scene::Effect>();
  if (layout) e->Shader = std::make_shared<scene::ShaderLayout>();
  e->Backdrop = backdrop;
  return e;
}

scene::Op effectOp(std::int32_t index, scene::Rect r) {
  scene::Op op;
  op.Kind = scene::KindEffect;
  op.Start = index;
  op.Rect = r;
  return op;
}

std::uint32_t effectWord(float f) {
  std::uint32_t w = 0;
  std::memcpy(&w, &f, 4);
  return w;
}

// Records of `words` words each: a rectangle, two layout sizes, then data words 1, 2, 3, ...
std::vector<std::uint32_t> effectRecords(int n, int words, float w = 10) {
  std::vector<std::uint32_t> out;
  for (int k = 0; k < n; k++) {
    for (float f : {float(k * 20), 5.0f, w, 10.0f, 7.0f, 8.0f}) out.push_back(effectWord(f));
    for (int j = 6; j < words; j++) out.push_back(effectWord(float(j - 5)));
  }
  return out;
}

Texture effectTexture(scene::Image&) { return 9; }

TEST(EffectTest, PlainEffectsAndBackdrops) {
  scene::Scene s = testing::SceneOf({});
  scene::EffectOp plain;
  plain.Effect = effectWith(true, false);
  plain.Params[0] = {1, 2, 3, 4};
  plain.Params[4] = {5, 6, 7, 8};
  plain.Uniforms = {1, 2};
  plain.WideUniforms = {3};
  plain.Images[1] = std::make_shared<scene::Image>();
  plain.Images[1]->W = plain.Images[1]->H = 4;
  plain.Images[2] = std::make_shared<scene::Image>();  // empty: no texture
  scene::EffectOp back;
  back.Effect = effectWith(true, true);
  back.Blur = 8;
  s.Effects = {plain, back};
  scene::Op op = effectOp(0, {10, 10, 40, 20});
  op.Opacity = 0.5f;
  s.Ops = {op, testing::FillOp(0, 0, 5, 5), effectOp(1, {100, 100, 100, 50}),
           effectOp(1, {900, 900, 10, 10}),  // entirely outside the 800x600 scene
           effectOp(1, {300, 300, 20, 20}), effectOp(2, {0, 0, 9, 9}),
           effectOp(0, {0, 0, 0, 9})};
  Builder b;
  const scene::Scene& built = b.Build(s, effectTexture);
  ASSERT_EQ(b.Batches.size(), 4u);
  ASSERT_EQ(b.Instances.size(), 4u);
  const Instance& i0 = b.Instances[0];
  EXPECT_EQ(i0.Inner, (F4{1, 2, 3, 4}));
  EXPECT_EQ(i0.Grad, (F4{5, 6, 7, 8}));
  EXPECT_EQ(i0.Params, (F4{6, 0, 1, 0.5f}));
  EXPECT_EQ(i0.UV, (F4{}));
  const Batch& b0 = b.Batches[0];
  EXPECT_EQ(b0.Effect, s.Effects[0].Effect.get());
  EXPECT_EQ(b0.Shader, &built.Effects[0]);
  EXPECT_EQ(b0.Uniforms, (std::vector<std::uint32_t>{1, 2}));
  EXPECT_EQ(b0.Textures, (std::array<Texture, 4>{0, 9, 0, 0}));
  EXPECT_EQ(b0.Backdrop, 0);
  // The fill after the effect starts its own batch: effect batches are never continued.
  EXPECT_EQ(b.Batches[1].Effect, nullptr);
  EXPECT_EQ(b.Batches[2].Backdrop, 1);
  EXPECT_EQ(b.Batches[3].Backdrop, 2);
  ASSERT_EQ(b.Backdrops.size(), 2u);
  const scene::Backdrop& bd = b.Backdrops[0];
  EXPECT_EQ(bd.Down, 4);
  std::int64_t w = 0, h = 0;
  bd.Size(&w, &h);
  EXPECT_EQ(b.Instances[2].UV, (F4{float(bd.Area.X0), float(bd.Area.Y0), float(w), float(h)}));
  EXPECT_EQ(b.Instances[2].Params[2], 4);

  b.Wide = true;
  b.Build(s, effectTexture);
  EXPECT_EQ(b.Batches[0].Uniforms, (std::vector<std::uint32_t>{3}));
}

TEST(EffectTest, GlyphFilling) {
  scene::Scene s = testing::SceneOf({});
  s.MaskAtlas = std::make_shared<scene::Atlas>(1, 256);
  s.Text.Contrast = 0.25f;
  auto glyph = [](float x, bool colored) {
    scene::Glyph g;
    g.X = x;
    g.UW = g.VH = 8;
    g.Color = {255, 0, 0, 255};
    g.Colored = colored;
    return g;
  };
  s.Glyphs = {glyph(10.6f, false), glyph(30, true), glyph(50, false), glyph(70, true)};
  auto masked = [](std::shared_ptr<scene::Effect> fx, std::int32_t a, std::int32_t z) {
    scene::EffectOp e;
    e.Effect = std::move(fx);
    e.Glyphs = {a, z};
    e.Origin = {3, 4};
    return e;
  };
  s.Effects = {masked(effectWith(true, false), 0, 3),
               masked(effectWith(true, false), 3, 4),  // colour glyphs only
               masked(effectWith(true, true), 0, 3),   // reads a backdrop
               masked(effectWith(false, false), 0, 3),  // no uniform layout
               masked(effectWith(true, false), 2, 9)};  // range beyond the list
  for (std::int32_t i = 0; i < 5; i++) s.Ops.push_back(effectOp(i, {0, 0, 100, 20}));
  Builder b;
  b.Build(s, effectTexture);
  ASSERT_EQ(b.Batches.size(), 1u);
  EXPECT_EQ(b.Batches[0].Count, 2);
  EXPECT_TRUE(b.Backdrops.empty());
  const Instance& g = b.Instances[0];
  EXPECT_EQ(g.Rect, (F4{11, 0, 8, 8}));
  EXPECT_EQ(g.Inner, (F4{0.25f, 0, 0, 0}));
  EXPECT_EQ(g.Color, (F4{}));
  EXPECT_EQ(g.Grad, (F4{3, 4, 1, 0}));
  EXPECT_EQ(g.Params, (F4{6, 1, 0, 1}));

  s.MaskAtlas = nullptr;
  b.Build(s, effectTexture);
  EXPECT_TRUE(b.Batches.empty());
}

TEST(EffectTest, InstancedEffects) {
  scene::Scene s = testing::SceneOf({});
  auto instanced = [](int n, int words) {
    scene::EffectOp e;
    e.Effect = effectWith(true, false);
    e.InstanceWords = words;
    e.Instances = effectRecords(n, words);
    e.Instance = 100;
    return e;
  };
  s.Effects = {instanced(4, 8), instanced(2, 30), instanced(3, 5)};
  s.Effects[0].Instances[2 * 8 + 2] = effectWord(0);  // record 2 has no width
  scene::Op op = effectOp(0, {0, 0, 200, 50});
  op.Radii = {2, 2, 2, 2};
  s.Ops = {op, effectOp(1, {0, 0, 200, 50}), effectOp(2, {0, 0, 200, 50})};
  Builder b;
  if (!instancesEnabled()) {
    // Before instanced effects are switched on the instanced ops draw nothing; the op with
    // five-word records is not instanced and draws as a plain effect.
    b.Build(s, effectTexture);
    ASSERT_EQ(b.Batches.size(), 1u);
    EXPECT_EQ(b.Instances[0].Rect, (F4{0, 0, 200, 50}));
  }
  EnableInstances();
  EnableInstances();
  ASSERT_TRUE(instancesEnabled());
  b.Build(s, effectTexture);
  ASSERT_EQ(b.Batches.size(), 3u);
  EXPECT_EQ(b.Batches[0].Count, 3);
  EXPECT_EQ(b.Batches[1].Count, 2);
  EXPECT_EQ(b.Batches[2].Count, 1);
  const Instance& r3 = b.Instances[2];  // record 3 (record 2 skipped)
  EXPECT_EQ(r3.Rect, (F4{60, 5, 10, 10}));
  EXPECT_EQ(r3.Radii, (F4{2, 2, 2, 2}));
  EXPECT_EQ(r3.Inner, (F4{1, 2, 0, 0}));  // 8 words: 2 data words, the rest 0
  EXPECT_EQ(r3.Color, (F4{}));
  EXPECT_EQ(r3.Grad, (F4{7, 8, 2, 103}));
  EXPECT_EQ(r3.Params, (F4{6, 0, 1, 1}));
  const Instance& wide = b.Instances[3];  // 30 words: only the first 16 data words
  EXPECT_EQ(wide.Inner, (F4{1, 2, 3, 4}));
  EXPECT_EQ(wide.Border, (F4{13, 14, 15, 16}));
  EXPECT_EQ(wide.Grad[3], 100);
}

TEST(EffectTest, BackdropSizeAndBlurPass) {
  Builder b;
  EXPECT_EQ(b.BackdropSize(), (std::array<std::int64_t, 2>{0, 0}));
  scene::Backdrop a;
  a.Area = {0, 0, 100, 50};
  a.Down = 4;
  scene::Backdrop c;
  c.Area = {10, 10, 40, 100};
  c.Down = 2;
  b.Backdrops = {a, c};
  EXPECT_EQ(b.BackdropSize(), (std::array<std::int64_t, 2>{25, 45}));

  scene::Backdrop d;
  d.Area = {5, 5, 105, 45};
  d.Down = 4;
  d.Radius = 6;
  d.Sigma = 1.5f;
  Pass p = ImageBlurPass(d, {1, 0});
  EXPECT_EQ(p.Origin, (std::array<std::int32_t, 2>{0, 0}));
  EXPECT_EQ(p.Limit, (std::array<std::int32_t, 2>{24, 9}));
  EXPECT_EQ(p.Shift, (std::array<std::int32_t, 2>{0, 0}));
  EXPECT_EQ(p.Dir, (std::array<std::int32_t, 2>{1, 0}));
  EXPECT_EQ(p.Down, 0);
  EXPECT_EQ(p.Radius, 6);
  EXPECT_EQ(p.Sigma, 1.5f);
  EXPECT_EQ(p.Mode, PassClear);
}

}  // namespace
}  // namespace vantu::gpu
