#include <gtest/gtest.h>

#include "vantu/internal/gpu/gpu.h"
#include "vantu/internal/gpu/gpu_testing.h"

namespace vantu::gpu {
namespace {

Rounded bandShape(float x, float y, float w, float h, float r = 0) {
  return {x, y, w, h, {r, r, r, r}};
}

TEST(BandsTest, Planning) {
  Builder b;
  // Area 4096 is never split.
  EXPECT_FALSE(b.planBands({0, 0, 64, 64}, std::nullopt, {bandShape(-10, -10, 84, 84)}));
  EXPECT_FALSE(b.planBands({0, 0, 500, 500}, std::nullopt, {}));
  // A ring of a 400 x 400 outline with 4 px borders: the middle is left out of the bands.
  Rounded outer = bandShape(0, 0, 400, 400, 10);
  ASSERT_TRUE(b.planBands({-1, -1, 401, 401}, outer, {outer, bandShape(4, 4, 392, 392, 6)}));
  std::int64_t cost = Builder::bandsCost(b.bands());
  EXPECT_LT(cost, 402 * 402 + 4096);
  bool hole = false;
  for (const Band& band : b.bands()) hole = hole || band.holeL < band.holeR;
  EXPECT_TRUE(hole);
  // An outer shape wholly above the bounds: nothing at all is drawn.
  Rounded above = bandShape(0, -900, 400, 400);
  EXPECT_TRUE(b.planBands({0, 0, 400, 400}, above, {above, bandShape(4, -896, 392, 392)}));
  EXPECT_TRUE(b.bands().empty());
  // A ring whose hole is small is one quad.
  Rounded small = bandShape(0, 0, 100, 100);
  EXPECT_FALSE(b.planBands({-1, -1, 101, 101}, small, {small, bandShape(4, 4, 92, 92)}));
}

TEST(BandsTest, RingsAndShadowsDrawTheirBands) {
  auto ring = testing::FillOp(100, 100, 400, 400, {0, 0, 0, 0});
  ring.Radii = {10, 10, 10, 10};
  ring.Border = {4, 4, 4, 4};
  ring.BorderColor = {0, 0, 0, 255};
  auto s = testing::SceneOf({ring});
  Builder b;
  b.Build(s, nullptr);
  EXPECT_GT(b.Instances.size(), 4u);
  EXPECT_FALSE(b.split());
  EXPECT_EQ(b.splitScissor(), Scissor{});
  for (const Batch& batch : b.Batches) {
    EXPECT_LT(batch.Scissor.Right - batch.Scissor.Left, 403);
  }
  b.NoRingSplit = true;
  b.Build(s, nullptr);
  EXPECT_EQ(b.Instances.size(), 1u);
}

TEST(CornersTest, PiecesOfContinuousFills) {
  struct Case {
    float w, h;
    std::size_t pieces;
  } cases[] = {{40, 40, 1}, {400, 400, 3}, {1200, 400, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.w);
    auto op = testing::FillOp(100, 100, c.w, c.h, {1, 2, 3, 100});
    op.Radii = {20, 20, 20, 20};
    op.Continuous = true;
    auto s = testing::SceneOf({op}, 2000, 1000);
    Builder b;
    b.SplitCorners();
    b.Build(s, nullptr);
    EXPECT_EQ(b.Instances.size(), c.pieces);
    EXPECT_FALSE(b.split());
    if (c.pieces == 3) {
      EXPECT_EQ(b.Batches[0].Scissor, (Scissor{99, 99, 501, 132}));
      EXPECT_EQ(b.Instances[2].Radii, F4{});
      EXPECT_NE(b.Instances[0].Radii, F4{});
    }
    b.NoCornerSplit = true;
    b.Build(s, nullptr);
    EXPECT_EQ(b.Instances.size(), 1u);
  }
  // Pieces stay inside the scissor in force when the cut began.
  Builder b;
  b.SplitCorners();
  auto s = testing::SceneOf({});
  b.Build(s, nullptr);
  Instance in;
  in.Rect = {100, 100, 1200, 400};
  in.Radii = {-20, -20, -20, -20};
  in.Params = {0, 0, 0, 1};
  b.scissorBatches({0, 0, 300, 300}, true);
  b.addCut(0, {}, in);
  EXPECT_EQ(b.splitScissor(), (Scissor{0, 0, 300, 300}));
  for (const Batch& batch : b.Batches) {
    EXPECT_LE(batch.Scissor.Right, 300);
    EXPECT_LE(batch.Scissor.Bottom, 300);
  }
}

}  // namespace
}  // namespace vantu::gpu
