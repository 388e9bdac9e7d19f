#include "vantu/internal/gpu/gpu.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "vantu/internal/gpu/gpu_testing.h"

namespace vantu::gpu {
namespace {

using testing::FillOp;
using testing::PopOp;
using testing::PushOp;
using testing::SceneOf;

Texture gpuNoTexture(scene::Image&) { return 0; }

TEST(BuilderTest, EmptySceneAndRootClip) {
  Builder b;
  auto s = SceneOf({});
  b.Build(s, gpuNoTexture);
  EXPECT_TRUE(b.Batches.empty());
  EXPECT_TRUE(b.Instances.empty());
  EXPECT_EQ(b.OpStart, std::vector<std::int32_t>{0});
  ASSERT_EQ(b.stack().size(), 1u);
  EXPECT_EQ(b.stack()[0].scissor, (Scissor{0, 0, 800, 600}));
  EXPECT_EQ(b.stack()[0].rect.X, -1000000);
  EXPECT_EQ(b.stack()[0].rect.X + b.stack()[0].rect.W, 1000000);
}

TEST(BuilderTest, OpStartCountsCulledOperations) {
  Builder b;
  auto s = SceneOf({FillOp(10, 10, 50, 50), FillOp(0, 0, 800, 600)});
  b.Build(s, gpuNoTexture);
  EXPECT_EQ(b.OpStart, (std::vector<std::int32_t>{0, 0, 1}));
  EXPECT_EQ(b.Culled, 1);
  b.NoCull = true;
  b.Build(s, gpuNoTexture);
  EXPECT_EQ(b.OpStart, (std::vector<std::int32_t>{0, 1, 2}));
  EXPECT_EQ(b.Culled, 0);
}

TEST(BuilderTest, ClassesAndJoining) {
  auto bordered = FillOp(60, 0, 20, 20);
  bordered.Border = {1, 1, 1, 1};
  bordered.BorderColor = {0, 0, 0, 255};
  auto plain = FillOp(0, 0, 20, 20, {1, 2, 3, 128});
  auto s = SceneOf({plain, bordered, PushOp(0, 0, 100, 100), FillOp(0, 0, 10, 10), PopOp()});
  Builder b;
  b.Classes = true;
  b.NoCull = true;
  b.Build(s, gpuNoTexture);
  ASSERT_EQ(b.Batches.size(), 2u);
  EXPECT_EQ(b.Batches[0].Class, ClassGeneral);
  EXPECT_EQ(b.Batches[0].Joined, 6u);
  EXPECT_EQ(b.Batches[0].Count, 2);
  EXPECT_EQ(b.Batches[0].Classes(), 6u);

  // A transformed instance brings class 0: the joined batch is general with no class set.
  auto turned = FillOp(0, 0, 20, 20);
  turned.Transform = scene::Rotation(10);
  s = SceneOf({plain, turned, PushOp(0, 0, 100, 100), FillOp(0, 0, 10, 10), PopOp()});
  b.Build(s, gpuNoTexture);
  ASSERT_EQ(b.Batches.size(), 2u);
  EXPECT_EQ(b.Batches[0].Class, ClassGeneral);
  EXPECT_EQ(b.Batches[0].Joined, 0u);
  EXPECT_EQ(b.Batches[0].Classes(), 1u);

  // Classes off: one general batch per scissor and no merging.
  Builder z;
  z.NoCull = true;
  s = SceneOf({plain, bordered, PushOp(0, 0, 100, 100), FillOp(0, 0, 10, 10), PopOp()});
  z.Build(s, gpuNoTexture);
  ASSERT_EQ(z.Batches.size(), 2u);
  EXPECT_EQ(z.Batches[0].Count, 2);
  EXPECT_EQ(z.Batches[0].Joined, 0u);
}

TEST(BuilderTest, SmallBatchLimit) {
  struct Case {
    float w, h;
    bool joined;
  } cases[] = {{126, 126, true}, {111, 143, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.w);
    auto bordered = FillOp(300, 0, 20, 20);
    bordered.Border = {1, 1, 1, 1};
    bordered.BorderColor = {0, 0, 0, 255};
    auto s = SceneOf({FillOp(0, 0, c.w, c.h, {1, 1, 1, 100}), bordered, PushOp(0, 0, 100, 100),
                      FillOp(0, 0, 10, 10), PopOp()});
    Builder b;
    b.Classes = true;
    b.Build(s, gpuNoTexture);
    EXPECT_EQ(b.Batches.size(), c.joined ? 2u : 3u);
  }
}

TEST(BuilderTest, GradientStops) {
  scene::Scene s = SceneOf({});
  for (int i = 0; i < 40; i++) s.Stops.push_back({{std::uint8_t(i), 0, 0, 255}, float(i) / 40});
  Builder b;
  b.Build(s, gpuNoTexture);
  scene::Op op = FillOp(0, 0, 10, 10);
  op.Paint = scene::PaintLinearStops;
  op.Stops = {0, 40};
  EXPECT_EQ(b.addStops(s, op), (F4{0, 32, 0, 0}));
  EXPECT_EQ(b.Stops.size(), 32u * 8);
  EXPECT_EQ(b.Stops[8], 1.0f / 255);
  op.Stops = {5, 3};
  EXPECT_EQ(b.addStops(s, op), (F4{}));
  op.Stops = {38, 41};
  EXPECT_EQ(b.addStops(s, op), (F4{}));
  op.Stops = {38, 40};
  EXPECT_EQ(b.addStops(s, op), (F4{32, 2, 0, 0}));

  struct {
    std::size_t n;
    std::array<std::int64_t, 2> size;
  } sizes[] = {{8, {1024, 1}}, {3, {0, 0}}, {4097 * 4, {1024, 5}}};
  for (const auto& c : sizes) {
    b.Stops.assign(c.n, 0);
    EXPECT_EQ(b.StopsSize(), c.size) << c.n;
  }
}

TEST(BuilderTest, ClipOutsideParentDropsEverything) {
  auto s = SceneOf({PushOp(10, 10, 50, 50), PushOp(100, 100, 20, 20), FillOp(100, 100, 5, 5),
                    PopOp(), PopOp(), PopOp(), FillOp(0, 0, 5, 5)});
  Builder b;
  b.Build(s, gpuNoTexture);
  EXPECT_EQ(b.OpStart, (std::vector<std::int32_t>{0, 0, 0, 0, 0, 0, 0, 1}));
  ASSERT_EQ(b.Batches.size(), 1u);
  EXPECT_EQ(b.Batches[0].Scissor, (Scissor{0, 0, 800, 600}));
}

TEST(BuilderTest, ScissorsSaturate) {
  EXPECT_EQ(ScissorOf(-1e30, 0.5, 1e30, 2.5), (Scissor{INT32_MIN, 0, INT32_MAX, 3}));
  EXPECT_EQ(ScissorOf(std::nan(""), 0, 1, 1), (Scissor{0, 0, 1, 1}));
  auto s = SceneOf({PushOp(-1e30f, -1e30f, 3e30f, 3e30f), FillOp(1e20f, 0, 1e30f, 10), PopOp()});
  Builder b;
  b.Build(s, gpuNoTexture);
  ASSERT_EQ(b.Batches.size(), 1u);
  EXPECT_EQ(b.Batches[0].Scissor, (Scissor{0, 0, 800, 600}));
}

TEST(BuilderTest, AddAround) {
  Builder b;
  auto s = SceneOf({});
  b.Build(s, gpuNoTexture);
  Instance inst;
  inst.Rect = {0, 0, 10, 10};
  inst.Params = {0, 0, 0, 1};
  b.addAround({}, {-5, -5, 900, 700}, inst);
  EXPECT_TRUE(b.Instances.empty());
  b.addAround({}, {100, 100, 100, 100}, inst);
  ASSERT_EQ(b.Batches.size(), 2u);
  EXPECT_EQ(b.Batches[0].Scissor, (Scissor{0, 0, 800, 100}));
  EXPECT_EQ(b.Batches[1].Scissor, (Scissor{0, 100, 800, 600}));
  EXPECT_TRUE(Builder::worthSplitting({0, 0, 64, 64}, {0, 0, 128, 128}));
  EXPECT_FALSE(Builder::worthSplitting({0, 0, 64, 64}, {0, 0, 129, 128}));
  EXPECT_FALSE(Builder::worthSplitting({0, 0, 63, 64}, {0, 0, 63, 64}));
}

TEST(FillTest, BorderWithTransparentColourIsPlain) {
  auto op = FillOp(0, 0, 20, 20);
  op.Border = {2, 2, 2, 2};
  op.BorderColor = {255, 0, 0, 0};
  Builder b;
  b.Classes = true;
  auto s = SceneOf({op});
  b.Build(s, gpuNoTexture);
  ASSERT_EQ(b.Instances.size(), 1u);
  EXPECT_EQ(b.Instances[0].UV, F4{});
  EXPECT_EQ(b.Instances[0].Inner, F4{});
  EXPECT_EQ(b.Batches[0].Class, ClassPlain);
}

TEST(FillTest, ContinuousRingSplitsAroundItsMiddle) {
  auto ring = FillOp(100, 100, 1000, 200, {0, 0, 0, 0});
  ring.Radii = {20, 20, 20, 20};
  ring.Continuous = true;
  ring.Border = {2, 2, 2, 2};
  ring.BorderColor = {0, 0, 0, 255};
  auto s = SceneOf({ring}, 1400, 500);
  Builder b;
  b.Build(s, gpuNoTexture);
  ASSERT_EQ(b.Instances.size(), 4u);
  // The outer core is the rectangle shrunk by 36 px, (136, 136)-(1064, 264); the inner outline's
  // core (2 px in, shrunk by 1.7 x 18 + 2) is larger, so the outer one decides.
  EXPECT_EQ(b.Batches[0].Scissor, (Scissor{0, 0, 1400, 136}));
  EXPECT_EQ(b.Batches[1].Scissor, (Scissor{0, 264, 1400, 500}));
  EXPECT_EQ(b.Batches[2].Scissor, (Scissor{0, 136, 136, 264}));
  EXPECT_EQ(b.Batches[3].Scissor, (Scissor{1064, 136, 1400, 264}));

  struct {
    const char* name;
    void (*change)(scene::Op&);
  } whole[] = {
      {"tinted inside", [](scene::Op& o) { o.Color.A = 1; }},
      {"painted", [](scene::Op& o) { o.Paint = scene::PaintLinear; }},
      {"transformed", [](scene::Op& o) { o.Transform = scene::Scaling(1, 1.01f); }},
      {"no inside",
       [](scene::Op& o) {
         o.Border = {2, 500, 2, 500};
       }},
  };
  for (const auto& c : whole) {
    SCOPED_TRACE(c.name);
    auto op = ring;
    c.change(op);
    auto s2 = SceneOf({op}, 1400, 500);
    b.Build(s2, gpuNoTexture);
    EXPECT_EQ(b.Instances.size(), 1u);
  }
}

TEST(FillTest, OpaqueCores) {
  struct Case {
    float w, h;
    bool core;
  } cases[] = {{154, 154, true}, {131, 131, false}, {302, 60, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.w);
    auto s = SceneOf({FillOp(100.5f, 100.5f, c.w, c.h)});
    Builder b;
    b.Opaque = true;
    b.Build(s, gpuNoTexture);
    EXPECT_EQ(b.OpaqueCores, c.core ? 1 : 0);
    if (c.core) {
      EXPECT_TRUE(b.Batches[0].Opaque);
      EXPECT_EQ(b.Batches.size(), 5u);
    } else {
      EXPECT_EQ(b.Instances.size(), 1u);
    }
    Builder z;
    z.Build(s, gpuNoTexture);
    EXPECT_EQ(z.OpaqueCores, 0);
  }
}

}  // namespace
}  // namespace vantu::gpu
