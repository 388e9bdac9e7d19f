#include <gtest/gtest.h>

#include "vantu/internal/gpu/gpu.h"
#include "vantu/internal/gpu/gpu_testing.h"

namespace vantu::gpu {
namespace {

ClipEntry clipOf(float x, float y, float w, float h, float radius = 0) {
  ClipEntry c;
  c.rect = {x, y, w, h};
  c.radii = {radius, radius, radius, radius};
  c.scissor = ScissorOf(x, y, double(x) + w, double(y) + h);
  c.bounds = c.rect;
  return c;
}

scene::Op clipFill(float x, float y, float w, float h) {
  return testing::FillOp(x, y, w, h, {1, 2, 3, 200});
}

TEST(PrepareTest, RejectsWhatCannotShow) {
  Builder b;
  scene::Scene s;
  s.Width = 100;
  s.Height = 100;
  b.Build(s, nullptr);
  Instance inst;
  inst.Rect = {0, 0, 0, 10};
  EXPECT_FALSE(b.prepare(inst, {}, b.stack().back()));
  inst.Rect = {0, 0, 10, 10};
  EXPECT_FALSE(b.prepare(inst, scene::Scaling(0, 1), b.stack().back()));
  ClipEntry empty;
  EXPECT_FALSE(b.prepare(inst, {}, empty));
  ASSERT_TRUE(b.prepare(inst, scene::Translation(3, 4), b.stack().back()));
  EXPECT_EQ(inst.Transform0, (F4{1, 0, 3, 1}));
  EXPECT_EQ(inst.Transform1, (F4{0, 1, 4, 0}));
}

TEST(PrepareTest, AnalyticReductions) {
  Builder b;
  scene::Scene s;
  s.Width = 400;
  s.Height = 400;
  b.Build(s, nullptr);
  auto& st = b.stack();
  // A rounded clip and a whole-pixel square clip over its corner: the rounded one as it is.
  st.push_back(clipOf(10, 10, 200, 200, 8));
  st.push_back(clipOf(5, 5, 100, 100));
  auto a = b.analyticClip();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->rect.X, 10);
  EXPECT_EQ(a->radii, (F4{8, 8, 8, 8}));
  // Two rounded clips both cutting into the top scissor fail.
  st.back() = clipOf(5, 5, 100, 100, 6);
  EXPECT_FALSE(b.analyticClip());
  // Two fractional square clips fail.
  st.resize(1);
  st.push_back(clipOf(10.5f, 10, 200, 200));
  st.push_back(clipOf(10.7f, 20, 100, 100));
  EXPECT_FALSE(b.analyticClip());
  // A continuous corner only with contClips.
  st.resize(1);
  st.push_back(clipOf(10, 10, 200, 200, -8));
  EXPECT_FALSE(b.analyticClip());
  EXPECT_EQ(Builder::clipCornerBounds(st.back())[0].W, 1 + 1.528665f * 8);

  // A fractional left edge in the same pixel column as the rounded clip's edge.
  EXPECT_FALSE(
      Builder::intersectAnalyticClip({10.5f, 0, 100, 300}, clipOf(10.2f, 10, 200, 200, 8)));
  // A square clip that cuts the right-hand corners away entirely.
  auto cut = Builder::intersectAnalyticClip({0, 0, 150, 400}, clipOf(10, 10, 200, 200, 8));
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->radii, (F4{8, 0, 0, 8}));
  EXPECT_EQ(cut->rect.W, 140);
}

TEST(PrepareTest, MasksAreCachedAndTranslatedSquareClipsUseTheParentMask) {
  scene::Scene s;
  s.Width = 300;
  s.Height = 300;
  auto turned = testing::PushOp(10, 10, 200, 200, 10);
  turned.Transform = scene::Rotation(5);
  s.Ops = {turned, testing::PushOp(20, 20, 50, 50), clipFill(0, 0, 40, 40), testing::PopOp(),
           testing::PopOp()};
  s.Ops[2].Transform = scene::Translation(5, 7);
  Builder b;
  int made = 0;
  auto tex = [&](scene::Image&) -> Texture { return Texture(++made); };
  b.Build(s, tex);
  ASSERT_EQ(b.Instances.size(), 1u);
  const Instance& in = b.Instances[0];
  EXPECT_EQ(in.Transform1[3], float(ClipMaskParent));
  EXPECT_EQ(in.Clip, (F4{15, 13, 50, 50}));
  EXPECT_EQ(b.Batches[0].ClipMask, Texture(1));
  ASSERT_EQ(b.maskSlots().size(), 1u);
  const scene::Image* first = b.maskSlots()[0].image.get();
  // The next frame reuses the mask without redrawing it.
  b.Build(s, tex);
  ASSERT_EQ(b.maskSlots().size(), 1u);
  EXPECT_EQ(b.maskSlots()[0].image.get(), first);
}

TEST(PrepareTest, IdleMasksAreEvictedPastTheBudget) {
  // Ten masks of 4 MiB each: after a frame that uses none, the walk keeps eight (32 MiB) and
  // drops the ninth, whose capacity first exceeds the budget, and the tenth.
  Builder b;
  scene::Scene s;
  s.Width = 1024;
  s.Height = 1024;
  auto tex = [](scene::Image&) -> Texture { return 1; };
  for (int k = 0; k < 10; k++) {
    auto turned = testing::PushOp(0, 0, 1024, 1024);
    turned.Transform = scene::Rotation(float(k + 1));
    s.Ops.insert(s.Ops.end(), {turned, clipFill(0, 0, 10, 10), testing::PopOp()});
  }
  b.Build(s, tex);
  ASSERT_EQ(b.maskSlots().size(), 10u);
  s.Ops.clear();
  b.Build(s, tex);
  EXPECT_EQ(b.maskSlots().size(), 8u);
}

}  // namespace
}  // namespace vantu::gpu
