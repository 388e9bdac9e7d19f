#include <gtest/gtest.h>

#include <cmath>

#include "vantu/internal/raster/raster_internal.h"

namespace vantu::raster {
namespace {

TEST(ContCorner, Construction) {
  struct Case {
    float r, w, h, e, eff, cx, cy;
  } cases[] = {
      {10, 100, 100, 15.28665f, 15.28665f, 0, 0},
      {10, 20, 20, 15.28665f, 10, 1, 1},
      {10, 25, 100, 15.28665f, 12.5f, 0.5271f, 0},
  };
  for (const Case& c : cases) {
    ContCorner k = NewContCorner(c.r, c.r, c.r, c.w, c.h);
    EXPECT_NEAR(k.e, c.e, 1e-4);
    EXPECT_NEAR(k.eff, c.eff, 2e-3);
    EXPECT_NEAR(k.cx, c.cx, 1e-3);
    EXPECT_NEAR(k.cy, c.cy, 1e-3);
  }
}

TEST(ContCorner, DistanceAndInset) {
  ContCorner full = NewContCorner(10, 10, 10, 100, 100);
  EXPECT_NEAR(full.dist(0, 0), 4.1422f, 1e-3);
  EXPECT_NEAR(full.dist(full.e, full.e), -15.28665f, 1e-3);
  EXPECT_NEAR(full.dist(10, 10), -8.8081f, 1e-3);
  float est, inside;
  full.inset(0, &est, &inside);
  EXPECT_NEAR(est, 15.28665f, 1e-3);
  full.inset(5, &est, &inside);
  EXPECT_NEAR(est, 1.3583f, 1e-3);
  EXPECT_LE(full.dist(inside, 5), 0);
  full.inset(10, &est, &inside);
  EXPECT_NEAR(est, 0.1378f, 1e-3);
  full.inset(16, &est, &inside);
  EXPECT_EQ(est, 0);

  ContCorner arc = NewContCorner(10, 10, 10, 20, 20);
  EXPECT_NEAR(arc.dist(0, 0), 4.1421f, 1e-3);
  EXPECT_NEAR(arc.dist(2.9289f, 2.9289f), 0, 1e-3);
  for (float y : {1.0f, 4.0f, 9.0f}) {
    arc.inset(y, &est, &inside);
    EXPECT_NEAR(est, 10 - std::sqrt((20 - y) * y), 1e-3) << y;
  }
  ContCorner square = NewContCorner(0, 0, 0, 10, 10);
  square.inset(3, &est, &inside);
  EXPECT_EQ(est, 0);
}

TEST(Shape, Coverage) {
  Shape rounded = NewShape({0, 0, 10, 10}, {5, 5, 5, 5});
  EXPECT_EQ(Coverage(rounded, 0.5f, 0.5f), 0);
  EXPECT_EQ(Coverage(rounded, 5.5f, 5.5f), 1);
  Shape zeros = NewShape({0, 0, 10, 10}, {-0.0f, -0.0f, -0.0f, -0.0f});
  EXPECT_FALSE(zeros.continuous);
  EXPECT_FALSE(HasRadii(zeros.radii));
  EXPECT_FLOAT_EQ(Coverage(zeros, 10, 5), 0.5f);
  Shape cont = NewShape({0, 0, 100, 100}, {-10, -10, -10, -10});
  EXPECT_TRUE(cont.continuous);
  EXPECT_EQ(Coverage(cont, 0.5f, 0.5f), 0);
  EXPECT_EQ(Coverage(cont, 50.5f, 50.5f), 1);
  std::int64_t a, b;
  SolidSpan(rounded, 5, 6, &a, &b);  // the lower corners reach 0.1 into this row
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 9);
  SolidSpan(rounded, 0, 1, &a, &b);
  EXPECT_GT(a, 1);
  EXPECT_LT(b, 9);
  SolidSpan(rounded, -1, 0, &a, &b);
  EXPECT_EQ(a, b);
}

TEST(Paint, StopsAndGradients) {
  scene::Op op;
  op.Paint = scene::PaintLinearStops;
  op.Gradient = {0, 0, 10, 0};
  std::vector<scene::Stop> stops = {{{255, 0, 0, 255}, 0.25f}, {{0, 0, 255, 255}, 0.75f}};
  op.Stops = {0, 3};  // reaches past the scene's stops: no stops at all
  EXPECT_EQ(NewPainter(op, stops, 1).at(5, 0), (Color4{0, 0, 0, 0}));
  op.Stops = {0, 2};
  Painter p = NewPainter(op, stops, 1);
  EXPECT_EQ(p.at(0, 0), (Color4{1, 0, 0, 1}));   // before the first stop
  EXPECT_EQ(p.at(10, 0), (Color4{0, 0, 1, 1}));  // after the last
  EXPECT_FLOAT_EQ(p.at(5, 0)[0], 0.5f);
  // Equal start and end points give position 0 everywhere.
  op.Gradient = {3, 3, 3, 3};
  EXPECT_EQ(NewPainter(op, stops, 1).at(9, 9), (Color4{1, 0, 0, 1}));
  op.Paint = scene::PaintLinear;
  op.Color = {0, 255, 0, 255};
  op.Color2 = {0, 0, 255, 255};
  EXPECT_EQ(NewPainter(op, stops, 1).at(9, 9), (Color4{0, 1, 0, 1}));
  EXPECT_NEAR(ConicT(1, 0, 0), 0.25f, 1e-6);  // clockwise from straight up
  EXPECT_NEAR(ConicT(0, -1, 0), 0, 1e-6);
}

TEST(Paint, Dashes) {
  // An edge 3 pixels long with width 1: one dash over the whole edge.
  EXPECT_EQ(Dash({0, 0, 3, 20}, 1.5f, 0.5f, {1, 0, 0, 0}), 1);
  // 9 pixels: dashes of 3 at both ends and a gap of 3 between.
  scene::Rect r{0, 0, 9, 20};
  EXPECT_EQ(Dash(r, 1.5f, 0.5f, {1, 0, 0, 0}), 1);
  EXPECT_EQ(Dash(r, 4.5f, 0.5f, {1, 0, 0, 0}), 0);
  EXPECT_EQ(Dash(r, 7.5f, 0.5f, {1, 0, 0, 0}), 1);
}

TEST(Blend, Kernels) {
  std::uint8_t px[4] = {10, 20, 30, 40};
  Blend(px, 0, {1, 1, 1, 1});
  EXPECT_EQ(px[0], 10);
  // An opaque span overwrites; a translucent one blends in integers.
  std::vector<std::uint8_t> row(40, 255);
  BlendSpan(row.data(), 1, 9, 1, {0, 0, 0, 1});
  EXPECT_EQ(row[4], 0);
  EXPECT_EQ(row[3], 255);
  std::fill(row.begin(), row.end(), 255);
  BlendSpan(row.data(), 0, 10, 128.0f / 255, {0, 0, 0, 1});
  EXPECT_EQ(row[0], 127);  // min(255, div255(255 * 127) + 0)
  EXPECT_EQ(row[3], 255);  // alpha: 127 + 128
  EXPECT_EQ(to8(NAN), 0);
  // The vector kernel and its portable twin agree on every byte.
  for (int alpha = 1; alpha < 255; alpha += 7) {
    std::vector<std::uint8_t> a(4 * 37), b;
    for (std::size_t i = 0; i < a.size(); i++) a[i] = std::uint8_t(i * 13 + alpha);
    b = a;
    Color4 c{0.3f, 0.6f, 0.2f, float(alpha) / 255};
    ForcePortableKernels(false);
    BlendSpan(a.data(), 0, 37, 0.9f, c);
    ForcePortableKernels(true);
    BlendSpan(b.data(), 0, 37, 0.9f, c);
    ForcePortableKernels(false);
    EXPECT_EQ(a, b) << alpha;
  }
}

}  // namespace
}  // namespace vantu::raster
