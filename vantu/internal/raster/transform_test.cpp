#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "vantu/internal/raster/raster_internal.h"
#include "vantu/internal/raster/raster_testing.h"

namespace vantu::raster {
namespace {

using testing::Blank;
using testing::Draw;
using testing::Px;

scene::Op solidFill(scene::Rect r, scene::Color c) {
  scene::Op op;
  op.Kind = scene::KindFill;
  op.Rect = r;
  op.Color = c;
  return op;
}

TEST(Transformed, Contains) {
  struct Case {
    float x, y;
    bool in;
  } cases[] = {{0.5f, 0.5f, false}, {5, 5, true}, {0, 5, true}, {10, 5, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(Contains({0, 0, 10, 10}, {5, 5, 5, 5}, false, c.x, c.y), c.in) << c.x << "," << c.y;
  }
  EXPECT_FALSE(Contains({0, 0, 100, 100}, {20, 20, 20, 20}, true, 2, 2));
  EXPECT_TRUE(Contains({0, 0, 100, 100}, {20, 20, 20, 20}, true, 50, 2));
}

TEST(Transformed, RotatedEdgeInSixteenths) {
  // A square turned by 45 degrees about the frame's centre.
  scene::Scene s = Blank(64, 64);
  scene::Op op = solidFill({-16, -16, 32, 32}, {255, 255, 255, 255});
  op.Transform = scene::Translation(32, 32).Mul(scene::Rotation(45));
  s.Ops = {op};
  auto px = Draw(s);
  std::set<int> steps;
  for (int k = 0; k <= 16; k++) steps.insert(to8(float(k) * 0.0625f));
  int partial = 0;
  for (std::int64_t y = 0; y < 64; y++) {
    for (std::int64_t x = 0; x < 64; x++) {
      const int a = Px(px, 64, x, y)[3];
      ASSERT_TRUE(steps.count(a)) << x << "," << y << " " << a;
      partial += a != 0 && a != 255;
    }
  }
  EXPECT_GT(partial, 50);
  EXPECT_EQ(Px(px, 64, 32, 32)[3], 255);
  EXPECT_EQ(Px(px, 64, 32, 5)[3], 0);  // above the top corner (at 32 - 22.6)
  EXPECT_EQ(Px(px, 64, 3, 3)[3], 0);
}

TEST(Transformed, BehindTheViewer) {
  // x' = (60 - x) / (1 - 0.02 x): the part of the rectangle beyond x = 50 lies behind the viewer
  // and would land on columns 0..40 if it were drawn.
  scene::Scene s = Blank(64, 8);
  scene::Op op = solidFill({0, -10, 100, 20}, {255, 255, 255, 255});
  op.Transform = scene::Projective(-1, 0, 0, 1, 60, 0, -0.02f, 0);
  s.Ops = {op};
  auto px = Draw(s);
  for (std::int64_t x = 0; x < 41; x++) EXPECT_EQ(Px(px, 64, x, 2)[3], 0) << x;
  EXPECT_EQ(Px(px, 64, 62, 2)[3], 255);
}

TEST(Transformed, HoleAndImage) {
  // A hole of opacity 0.5 turned a quarter over an opaque white frame halves every byte.
  scene::Scene s = Blank(16, 16);
  s.Clear = {255, 255, 255, 255};
  scene::Op hole;
  hole.Kind = scene::KindHole;
  hole.Rect = {0, 0, 16, 16};
  hole.Opacity = 0.5f;
  hole.Transform = scene::Translation(16, 0).Mul(scene::Rotation(90));
  s.Ops = {hole};
  auto px = Draw(s);
  for (int k = 0; k < 4; k++) EXPECT_EQ(Px(px, 16, 8, 8)[k], 128);

  // An image turned half over equals the image mirrored both ways.
  scene::Scene a = Blank(8, 8), b = Blank(8, 8);
  auto ramp = [](std::int64_t x, std::int64_t y) {
    return std::array<std::uint8_t, 4>{std::uint8_t(x * 30), std::uint8_t(y * 30), 0, 255};
  };
  scene::Op turned = testing::ImageOp(testing::KeepImage(a, 8, 8, ramp), {0, 0, 8, 8},
                                      {0, 0, 8, 8});
  turned.Transform = scene::Translation(8, 8).Mul(scene::Rotation(180));
  a.Ops = {turned};
  b.Ops = {testing::ImageOp(testing::KeepImage(b, 8, 8, ramp), {0, 0, 8, 8}, {8, 8, -8, -8})};
  EXPECT_EQ(Draw(a), Draw(b));
}

// The blurred box of a square shadow against the exact integral of the Gaussian over the box.
TEST(Transformed, ShadowWithinBoundOfGaussianIntegral) {
  scene::Op op;
  op.Kind = scene::KindShadow;
  op.Rect = {0, 0, 40, 20};
  op.Blur = 8;
  const Shape S = NewShape(op.Rect, {});
  const double sigma = 4;
  double worst = 0;
  for (float y = -14; y <= 34; y += 1.5f) {
    for (float x = -14; x <= 54; x += 1.5f) {
      auto axis = [&](double p, double lo, double hi) {
        return 0.5 * (std::erf((hi - p) / (sigma * std::sqrt(2.0))) -
                      std::erf((lo - p) / (sigma * std::sqrt(2.0))));
      };
      const double exact = axis(x, 0, 40) * axis(y, 0, 20);
      worst = std::max(worst, std::fabs(exact - double(TransformedShadowAt(op, S, x, y))));
    }
  }
  EXPECT_LT(worst, 0.015);
}

TEST(Transformed, AtlasSampleStaysInCell) {
  scene::Atlas a(1, 16);
  const std::vector<std::uint8_t> cell = {10, 20, 30, 40};
  a.Put(2, 2, 2, 2, cell, 2);
  const std::vector<std::uint8_t> neighbour = {255};
  a.Put(4, 2, 1, 1, neighbour, 1);
  EXPECT_FLOAT_EQ(AtlasSample(a, 2, 2, 2, 2, 2.5f, 2.5f)[0], 10.0f / 255);
  EXPECT_FLOAT_EQ(AtlasSample(a, 2, 2, 2, 2, 3.5f, 3.5f)[0], 40.0f / 255);
  // Past the right border: the border texel again, not the neighbouring cell.
  EXPECT_FLOAT_EQ(AtlasSample(a, 2, 2, 2, 2, 4.2f, 2.5f)[0], 20.0f / 255);
}

TEST(Transformed, GlyphsUnderRotation) {
  // A glyph run turned half over lands mirrored through the turning point.
  auto atlas = testing::MaskAtlasOf(2, 1, [](std::int64_t x, std::int64_t) {
    return std::uint8_t(x == 0 ? 255 : 0);
  });
  scene::Scene s = Blank(16, 16);
  s.MaskAtlas = atlas;
  scene::Glyph g;
  g.X = 2, g.Y = 2, g.UW = 2, g.VH = 1, g.Color = {255, 255, 255, 255};
  s.Glyphs = {g};
  scene::Op run;
  run.Kind = scene::KindGlyphs;
  run.Start = 0, run.End = 1;
  run.Transform = scene::Translation(16, 16).Mul(scene::Rotation(180));
  s.Ops = {run};
  auto px = Draw(s);
  EXPECT_EQ(Px(px, 16, 13, 13)[3], 255);  // glyph column 2 -> device 13
  EXPECT_EQ(Px(px, 16, 12, 13)[3], 0);
}

}  // namespace
}  // namespace vantu::raster
