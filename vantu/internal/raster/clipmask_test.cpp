#include <gtest/gtest.h>

#include <random>

#include "vantu/internal/raster/raster_internal.h"
#include "vantu/internal/raster/raster_testing.h"

namespace vantu::raster {
namespace {

scene::ClipShape rectClip(scene::Rect r) {
  scene::ClipShape c;
  c.Rect = r;
  return c;
}

int maskAlpha(const scene::Image& m, std::int64_t x, std::int64_t y) {
  return m.Pix[std::size_t((y * m.W + x) * 4 + 3)];
}

TEST(ClipMask, Columns) {
  auto m = ClipMask(nullptr, {rectClip({0, 0, 10, 10})}, 0, 0, 12, 12);
  ASSERT_TRUE(m);
  for (std::int64_t i = 0; i < 12; i++) {
    EXPECT_EQ(maskAlpha(*m, i, 10), 0);
    EXPECT_EQ(maskAlpha(*m, 11, i), 0);
  }
  EXPECT_EQ(maskAlpha(*m, 0, 0), 255);
  EXPECT_EQ(maskAlpha(*m, 9, 9), 255);
  EXPECT_EQ(m->Pix[0], 0);  // black

  m = ClipMask(nullptr, {rectClip({0.5f, 0, 10, 10})}, 0, 0, 12, 12);
  EXPECT_EQ(maskAlpha(*m, 0, 3), 128);
  for (std::int64_t x = 1; x < 10; x++) EXPECT_EQ(maskAlpha(*m, x, 3), 255) << x;
  EXPECT_EQ(maskAlpha(*m, 10, 3), 128);

  // No clip at all: opaque everywhere. A clip that cannot be inverted: transparent everywhere.
  m = ClipMask(nullptr, {}, 5, 5, 9, 9);
  EXPECT_EQ(maskAlpha(*m, 3, 3), 255);
  scene::ClipShape flat = rectClip({0, 0, 10, 10});
  flat.Transform = scene::Scaling(0, 1);
  m = ClipMask(nullptr, {flat}, 0, 0, 4, 4);
  EXPECT_EQ(maskAlpha(*m, 1, 1), 0);
}

TEST(ClipMask, ReuseAndVersions) {
  auto m = ClipMask(nullptr, {rectClip({0, 0, 4, 4})}, 0, 0, 8, 8);
  const std::uint64_t v = m->Version();
  const std::uint8_t* pix = m->Pix.data();
  m = ClipMask(m, {rectClip({0, 0, 4, 4})}, 0, 0, 8, 8);
  EXPECT_EQ(m->Pix.data(), pix);
  EXPECT_EQ(m->Version(), v + 1);
  m = ClipMask(m, {rectClip({0, 0, 4, 4})}, 0, 0, 9, 8);
  EXPECT_EQ(m->Version(), v + 3);
  EXPECT_EQ(m->W, 9);
}

TEST(ClipMask, MasksAndPerspective) {
  scene::Scene s = testing::Blank(1, 1);
  // A 2 x 1 mask image: alpha 255 on the left, 51 on the right.
  scene::Image* img = testing::KeepImage(s, 2, 1, [](std::int64_t x, std::int64_t) {
    return std::array<std::uint8_t, 4>{0, 0, 0, std::uint8_t(x == 0 ? 255 : 51)};
  });
  scene::ClipShape outer = rectClip({0, 0, 8, 4});
  scene::ClipShape inner = rectClip({0, 0, 16, 4});
  inner.MaskImage = img;
  inner.Mask = img->ID();
  inner.MaskSrc = {0, 0, 2, 1};
  auto m = ClipMask(nullptr, {outer, inner}, 0, 0, 16, 4);
  EXPECT_EQ(maskAlpha(*m, 1, 1), 255);
  EXPECT_EQ(maskAlpha(*m, 12, 1), 0);  // outside the outer clip
  // Mirrored source: the same pixels as the positive rectangle, reversed.
  inner.MaskSrc = {2, 0, -2, 1};
  auto mirrored = ClipMask(nullptr, {inner}, 0, 0, 16, 4);
  EXPECT_EQ(maskAlpha(*mirrored, 1, 1), 51);
  EXPECT_EQ(maskAlpha(*mirrored, 15, 1), 255);

  // A projective clip: unlimited bounds, zero behind the viewer.
  scene::ClipShape tilted = rectClip({0, -10, 100, 20});
  tilted.Transform = scene::Projective(-1, 0, 0, 1, 60, 0, -0.02f, 0);
  m = ClipMask(nullptr, {tilted}, 0, 0, 64, 4);
  EXPECT_EQ(maskAlpha(*m, 20, 2), 0);
  EXPECT_EQ(maskAlpha(*m, 62, 2), 255);
}

// A clip mask is the renderer's own clip coverage of the same stack, byte for byte: a white fill
// drawn through the stack onto a transparent frame has alpha to8(coverage).
TEST(ClipMask, EqualsRendererCoverage) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> pos(-10, 150), size(8, 160), rad(0, 20), angle(-40, 40);
  std::uniform_int_distribution<int> kind(0, 5);
  const std::int64_t W = 160, H = 130;
  for (int round = 0; round < 12; round++) {
    scene::Scene s = testing::Blank(W, H);
    s.Stops = {{{0, 0, 0, 255}, 0}, {{0, 0, 0, 0}, 1}};
    scene::Image* img = testing::KeepImage(s, 3, 3, [](std::int64_t x, std::int64_t y) {
      return std::array<std::uint8_t, 4>{0, 0, 0, std::uint8_t(40 + 60 * x + 20 * y)};
    });
    std::vector<scene::ClipShape> shapes;
    const int depth = 1 + round % 3;
    for (int d = 0; d < depth; d++) {
      scene::Op c;
      c.Kind = scene::KindPushClip;
      c.Rect = {pos(rng) / 2, pos(rng) / 2, size(rng), size(rng)};
      const float r = rad(rng);
      c.Radii = {r, r, rad(rng), 0};
      switch (kind(rng)) {
        case 0:
          c.Continuous = true;
          break;
        case 1:
          c.Transform = scene::Translation(80, 60).Mul(scene::Rotation(angle(rng)));
          c.Rect.X -= 60, c.Rect.Y -= 50;
          break;
        case 2:
          c.Paint = scene::PaintLinearStops;
          c.Gradient = {c.Rect.X, c.Rect.Y, c.Rect.X + c.Rect.W, c.Rect.Y};
          c.Stops = {0, 2};
          break;
        case 3:
          c.Image = img;
          c.Src = {0, 0, 3, 3};
          break;
        default:
          break;
      }
      s.Ops.push_back(c);
      shapes.push_back(scene::ClipShapeOf(c, s.Stops));
    }
    scene::Op fill;
    fill.Kind = scene::KindFill;
    fill.Rect = {0, 0, float(W), float(H)};
    fill.Color = {255, 255, 255, 255};
    s.Ops.push_back(fill);
    auto px = testing::Draw(s);
    auto m = ClipMask(nullptr, shapes, 0, 0, W, H);
    for (std::int64_t y = 0; y < H; y++) {
      for (std::int64_t x = 0; x < W; x++) {
        ASSERT_EQ(testing::Px(px, W, x, y)[3], maskAlpha(*m, x, y))
            << "round " << round << " at " << x << "," << y;
      }
    }
  }
}

TEST(ClipMask, ParallelRowsMatch) {
  scene::ClipShape c = rectClip({3.3f, 4.1f, 700, 500});
  c.Radii = {40, 40, 40, 40};
  c.Continuous = true;
  Team team;
  auto one = ClipMask(nullptr, {c}, 0, 0, 80, 60, &team);
  auto big = ClipMask(nullptr, {c}, 0, 0, 1024, 1024, &team);
  for (std::int64_t y = 0; y < 60; y++) {
    for (std::int64_t x = 0; x < 80; x++) ASSERT_EQ(maskAlpha(*one, x, y), maskAlpha(*big, x, y));
  }
}

}  // namespace
}  // namespace vantu::raster
