#include <gtest/gtest.h>

#include <cstring>

#include "vantu/internal/gpu/gpu.h"
#include "vantu/internal/gpu/gpu_testing.h"
#include "vantu/internal/scene/atlas.h"
#include "vantu/internal/scene/surface.h"

namespace vantu::gpu {
namespace {

scene::Op drawShadow(scene::Rect r, scene::Rect cast, float blur) {
  scene::Op op;
  op.Kind = scene::KindShadow;
  op.Rect = r;
  op.Cast = cast;
  op.Blur = blur;
  op.Color = {0, 0, 0, 128};
  return op;
}

Texture drawTexture(scene::Image&) { return 7; }

TEST(ShadowTest, InstancesAndSplitting) {
  Builder b;
  b.NoCull = true;
  auto hard = drawShadow({0, 0, 10, 10}, {}, 0.8f);
  auto s = testing::SceneOf({hard, drawShadow({0, 0, 10, 10}, {}, 1)});
  b.Build(s, drawTexture);
  ASSERT_EQ(b.Instances.size(), 2u);
  EXPECT_EQ(b.Instances[0].Params, (F4{1, 0, 0, 1}));
  EXPECT_EQ(b.Instances[1].Params[2], 0.5f);
  EXPECT_EQ(b.Instances[0].UV, F4{});
  EXPECT_EQ(b.Instances[0].Inner, F4{});

  auto inset = drawShadow({}, {5, 5, 50, 50}, 4);
  inset.Inset = true;
  s = testing::SceneOf({inset});
  b.Build(s, drawTexture);
  ASSERT_EQ(b.Instances.size(), 1u);
  EXPECT_EQ(b.Instances[0].Rect, (F4{5, 5, 50, 50}));
  EXPECT_EQ(b.Instances[0].UV, F4{});
  EXPECT_EQ(b.Instances[0].Params[1], 1);

  // A continuous drop shadow under a 400 x 300 caster: four copies around the caster's core.
  auto drop = drawShadow({90, 90, 420, 320}, {100, 100, 400, 300}, 20);
  drop.Radii = drop.CastRadii = {8, 8, 8, 8};
  drop.Continuous = true;
  s = testing::SceneOf({drop});
  b.Build(s, drawTexture);
  ASSERT_EQ(b.Instances.size(), 4u);
  EXPECT_EQ(b.Batches[0].Scissor, (Scissor{0, 0, 800, 116}));
  EXPECT_EQ(b.Batches[3].Scissor, (Scissor{484, 116, 800, 384}));
  for (const Instance& in : b.Instances) EXPECT_EQ(0, std::memcmp(&in, &b.Instances[0], sizeof in));
  Instance one = b.Instances[0];
  b.NoShadowSplit = true;
  b.Build(s, drawTexture);
  ASSERT_EQ(b.Instances.size(), 1u);
  EXPECT_EQ(0, std::memcmp(&one, &b.Instances[0], sizeof one));
  drop.Transform = scene::Scaling(1, 1.001f);
  b.NoShadowSplit = false;
  s = testing::SceneOf({drop});
  b.Build(s, drawTexture);
  EXPECT_EQ(b.Instances.size(), 1u);
}

TEST(GlyphTest, KindsPlacementAndRunPaint) {
  scene::Scene s = testing::SceneOf({});
  s.MaskAtlas = std::make_shared<scene::Atlas>(1, 256);
  auto glyph = [](float x, bool colored, bool subpixel) {
    scene::Glyph g;
    g.X = x;
    g.UW = g.VH = 8;
    g.U = 16;
    g.Color = {255, 0, 0, 255};
    g.Colored = colored;
    g.Subpixel = subpixel;
    return g;
  };
  s.Glyphs = {glyph(10.5f, false, false), glyph(-10.5f, true, false), glyph(10.49f, false, true)};
  for (int i = 0; i < 3; i++) s.Stops.push_back({{std::uint8_t(i), 0, 0, 255}, float(i)});
  scene::Op run;
  run.Kind = scene::KindGlyphs;
  run.Start = 0;
  run.End = 3;
  run.Opacity = 0.5f;
  s.Ops = {run};
  Builder b;
  b.Build(s, drawTexture);
  ASSERT_EQ(b.Instances.size(), 1u);  // no colour atlas
  EXPECT_EQ(b.Instances[0].Rect[0], 11);
  EXPECT_EQ(b.Instances[0].UV[0], 16.0f / 256);
  EXPECT_EQ(b.Instances[0].Params, (F4{2, 0, 0, 1}));

  s.ColorAtlas = std::make_shared<scene::Atlas>(4, 256);
  s.Ops[0].Paint = scene::PaintLinearStops;
  s.Ops[0].Stops = {0, 3};
  b.Build(s, drawTexture);
  ASSERT_EQ(b.Instances.size(), 3u);
  EXPECT_EQ(b.Stops.size(), 3u * 8);
  EXPECT_EQ(b.Instances[1].Rect[0], -11);
  EXPECT_EQ(b.Instances[2].Rect[0], 10);
  EXPECT_EQ(b.Instances[1].Params, (F4{3, 0, 0, 1}));
  EXPECT_EQ(b.Instances[0].Color2, (F4{0, 3, 0, 0}));
  EXPECT_EQ(b.Instances[2].Color2, (F4{0, 3, 0, 0}));
  EXPECT_EQ(b.Instances[2].Params, (F4{5, 0, float(scene::PaintLinearStops), 0.5f}));

  s.Ops[0].Paint = scene::PaintStripes;
  b.Build(s, drawTexture);
  EXPECT_EQ(b.Instances[0].Color, (F4{1, 0, 0, 1}));
  EXPECT_EQ(b.Instances[0].Params[3], 1);
}

TEST(ImageTest, TintBlurAndVideo) {
  auto img = std::make_shared<scene::Image>();
  img->W = 100;
  img->H = 50;
  scene::Scene s = testing::SceneOf({});
  scene::Op op;
  op.Kind = scene::KindImage;
  op.Rect = {0, 0, 100, 50};
  op.Src = {0, 0, 50, 50};
  op.Image = s.Keep(img);
  s.Ops = {op};
  Builder b;
  b.Build(s, drawTexture);
  ASSERT_EQ(b.Instances.size(), 1u);
  EXPECT_EQ(b.Instances[0].Color, (F4{1, 1, 1, 1}));
  EXPECT_EQ(b.Instances[0].UV, (F4{0, 0, 0.5f, 1}));
  EXPECT_EQ(b.Batches[0].Image, Texture(7));
  s.Ops[0].Color = {255, 0, 0, 255};
  b.Build(s, drawTexture);
  EXPECT_EQ(b.Instances[0].Color, (F4{1, 0, 0, 1}));
  b.Build(s, [](scene::Image&) -> Texture { return 0; });
  EXPECT_TRUE(b.Instances.empty());

  // Blurred: a source covering no pixel of the image draws nothing.
  b.BlurredImage = [](scene::Image&, const scene::Backdrop&) -> Texture { return 9; };
  s.Ops[0].Blur = 8;
  s.Ops[0].Src = {200, 200, 10, 10};
  b.Build(s, drawTexture);
  EXPECT_TRUE(b.Instances.empty());
  s.Ops[0].Src = {0, 0, 50, 50};
  b.Build(s, drawTexture);
  ASSERT_EQ(b.Batches.size(), 1u);
  EXPECT_EQ(b.Batches[0].Image, Texture(9));

  // A limited-range BT.709 video frame in grayscale; drawn sharp despite its blur.
  auto surface = std::make_shared<scene::Surface>();
  surface->Matrix = scene::YUVMatrix::YUV709;
  img->Surface = surface;
  s.Ops[0].Grayscale = true;
  b.Chroma = [](scene::Image&) -> Texture { return 3; };
  b.Build(s, drawTexture);
  ASSERT_EQ(b.Instances.size(), 1u);
  EXPECT_EQ(b.Instances[0].Params[1], 11);
  EXPECT_EQ(b.Batches[0].Image, Texture(7));
  EXPECT_EQ(b.Batches[0].Chroma, Texture(3));
  b.Chroma = [](scene::Image&) -> Texture { return 0; };
  b.Build(s, drawTexture);
  EXPECT_EQ(b.Instances[0].Params[1], 1);
}

TEST(HoleTest, HolesShareTheirOwnBatches) {
  scene::Op hole;
  hole.Kind = scene::KindHole;
  hole.Rect = {0, 0, 10, 10};
  auto fill = testing::FillOp(0, 0, 10, 10, {0, 0, 0, 100});
  Builder b;
  b.NoCull = true;
  auto s = testing::SceneOf({hole, hole, hole});
  b.Build(s, drawTexture);
  ASSERT_EQ(b.Batches.size(), 1u);
  EXPECT_TRUE(b.Batches[0].Hole);
  EXPECT_EQ(b.Instances[0].Color, (F4{0, 0, 0, 1}));
  s = testing::SceneOf({hole, fill, hole});
  b.Build(s, drawTexture);
  EXPECT_EQ(b.Batches.size(), 3u);
  b.Classes = true;
  auto half = hole;
  half.Opacity = 0.5f;
  s = testing::SceneOf({hole, half});
  b.Build(s, drawTexture);
  ASSERT_EQ(b.Batches.size(), 1u);
  EXPECT_EQ(b.Batches[0].Class, ClassGeneral);
}

}  // namespace
}  // namespace vantu::gpu
