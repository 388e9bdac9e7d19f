#include "vantu/internal/scene/transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "vantu/internal/scene/clip.h"
#include "vantu/internal/scene/scene.h"

namespace vantu::scene {
namespace {

void expectPoint(const Affine& t, float x, float y, float wx, float wy, float tol = 0) {
  float px, py;
  t.Point(x, y, &px, &py);
  EXPECT_NEAR(px, wx, tol);
  EXPECT_NEAR(py, wy, tol);
}

TEST(Affine, CompositionOrderAndIdentity) {
  EXPECT_FALSE(Translation(3, 4).Mul(Translation(-3, -4)).Set);
  EXPECT_FALSE(Projective(1, 0, 0, 1, 0, 0, 0, 0).Set);
  expectPoint(Translation(10, 0).Mul(Scaling(2, 2)), 1, 1, 12, 2);
  expectPoint(Scaling(2, 2).Mul(Translation(10, 0)), 1, 1, 22, 2);
  float x, y;
  EXPECT_FALSE(Affine{}.Translation(&x, &y));
  EXPECT_TRUE(Translation(2, 3).Translation(&x, &y));
  EXPECT_EQ(x, 2);
  // A NaN never equals, so it always gives a set transform.
  EXPECT_TRUE(Projective(NAN, 0, 0, 1, 0, 0, 0, 0).Set);
}

TEST(Affine, RotationQuarterTurnsAreExact) {
  Affine r90 = Rotation(90), r450 = Rotation(450);
  EXPECT_EQ(r90.A, 0);
  EXPECT_EQ(r90.B, 1);
  EXPECT_EQ(r90.C, -1);
  EXPECT_EQ(r90.D, 0);
  EXPECT_TRUE(r450.A == r90.A && r450.B == r90.B && r450.C == r90.C && r450.D == r90.D);
  EXPECT_FALSE(Rotation(360).Set);
  EXPECT_EQ(Rotation(-90).B, -1);
  EXPECT_EQ(Rotation(180).A, -1);
  expectPoint(Rotation(30), 1, 0, 0.8660254f, 0.5f, 1e-6f);
}

TEST(Affine, PerspectiveEdges) {
  Affine p = Projective(1, 0, 0, 1, 0, 0, 0.1f, 0);
  // W = 0.1*(-60) + 1 = -5: points behind the eye are pushed far away, not flipped.
  expectPoint(p, -60, 10, -60 / 1e-6f, 10 / 1e-6f, 1);
  Rect pb = p.Bounds(-60, 0, 10, 10);
  EXPECT_EQ(pb.X, -1000000);
  EXPECT_EQ(pb.W, 2000000);
  // A product whose corner entry is negative without perspective collapses everything.
  Affine a = Projective(1, 0, 0, 1, 0, 0, 0, 1);
  Affine b = Projective(1, 0, 0, 1, 0, -3, 0, -1);
  Affine deg = a.Mul(b);
  EXPECT_TRUE(deg.Set);
  EXPECT_TRUE(deg.A == 0 && deg.B == 0 && deg.C == 0 && deg.D == 0 && deg.X == 0 && deg.Y == 0 &&
              deg.G == 0 && deg.H == 0);
  Rect db = deg.Bounds(5, 5, 10, 10);
  EXPECT_TRUE(db.X == 0 && db.Y == 0 && db.W == 0 && db.H == 0);
  // With perspective left over, the product is marked as seen from behind instead.
  Affine behind = a.Mul(Projective(1, 0, 0, 1, 0, -3, 0, 0));
  EXPECT_TRUE(behind.Behind);
  EXPECT_TRUE(behind.Perspective());
}

TEST(Affine, Inverse) {
  Affine inv;
  EXPECT_FALSE(Scaling(0, 1).Inverse(&inv));
  EXPECT_TRUE(Affine{}.Inverse(&inv));
  EXPECT_FALSE(inv.Set);
  // Random affine and perspective transforms map points back through their inverse.
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(-2, 2);
  for (int i = 0; i < 200; i++) {
    bool persp = i % 2;
    Affine t = Projective(1 + u(rng) / 4, u(rng) / 4, u(rng) / 4, 1 + u(rng) / 4, u(rng) * 10,
                          u(rng) * 10, persp ? u(rng) / 200 : 0, persp ? u(rng) / 200 : 0);
    ASSERT_TRUE(t.Inverse(&inv));
    float x = u(rng) * 20, y = u(rng) * 20, px, py;
    t.Point(x, y, &px, &py);
    expectPoint(inv, px, py, x, y, 2e-3f);
    expectPoint(inv.Mul(t), x, y, x, y, 2e-3f);
  }
}

TEST(Affine, PixelsAndVectors) {
  Affine t = Projective(2, 0, 0, 2, 3, 4, 0.5f, 0).Pixels(2);
  EXPECT_EQ(t.X, 6);
  EXPECT_EQ(t.G, 0.25f);
  float vx, vy;
  Scaling(3, 2).VectorAt(5, 5, 1, 1, &vx, &vy);
  EXPECT_EQ(vx, 3);
  EXPECT_EQ(vy, 2);
}

Op clipOp(Rect r, float radius, bool continuous = false, Affine t = {}) {
  Op op;
  op.Kind = KindPushClip;
  op.Rect = r;
  op.Radii = {radius, radius, radius, radius};
  op.Continuous = continuous;
  op.Transform = t;
  return op;
}

TEST(Clip, MovedClipOpAndShapes) {
  Op op = clipOp({0, 0, 10, 10}, 0, false, Translation(5, 7));
  op.Paint = PaintRadial;
  op.Gradient = {1, 2, 30, 0};
  Op m = MovedClipOp(op);
  EXPECT_FALSE(m.Transform.Set);
  EXPECT_EQ(m.Rect.X, 5);
  EXPECT_EQ(m.Gradient[0], 6);
  EXPECT_EQ(m.Gradient[1], 9);
  EXPECT_EQ(m.Gradient[2], 30);

  Op rot = clipOp({0, 0, 10, 10}, 0, false, Rotation(30));
  EXPECT_TRUE(MovedClipOp(rot).Transform.Set);

  Op solid = clipOp({0, 0, 10, 10}, 2);
  solid.Color = {1, 2, 3, 4};
  ClipShape cs = ClipShapeOf(solid, {});
  EXPECT_EQ(cs.Color, Color{});
  EXPECT_TRUE(cs.Stops.empty());
  EXPECT_FALSE(cs.Masks());

  std::vector<Stop> stops(40);
  for (int i = 0; i < 40; i++) stops[i].At = float(i);
  Op grad = clipOp({0, 0, 10, 10}, 0);
  grad.Paint = PaintLinearStops;
  grad.Stops = {0, 40};
  ClipShape gs = ClipShapeOf(grad, stops);
  EXPECT_EQ(gs.Stops.size(), 32u);
  EXPECT_TRUE(gs.Masks());

  auto img = *NewImageRGBA(2, 2);
  Op masked = clipOp({0, 0, 10, 10}, 0);
  masked.Image = img.get();
  ClipShape a = ClipShapeOf(masked, {});
  img->Changed();
  ClipShape b = ClipShapeOf(masked, {});
  EXPECT_TRUE(a.Same(a));
  EXPECT_FALSE(a.Same(b));
  ClipShape nanShape = a;
  nanShape.Rect.X = NAN;
  EXPECT_FALSE(nanShape.Same(nanShape));
}

TEST(Clip, CornerClips) {
  ClipCorners cc;
  EXPECT_EQ(cc.Push(clipOp({0, 0, 100, 100}, 10)), -1);
  // Inside the straight part of the enclosing clip.
  EXPECT_EQ(cc.Push(clipOp({20, 20, 60, 60}, 0)), -1);
  cc.Pop();
  // Overlapping its top-left corner square (reach 11).
  EXPECT_EQ(cc.Push(clipOp({5, 5, 20, 20}, 0)), 0);
  cc.Pop();
  // No overlap with the enclosing area at all.
  EXPECT_EQ(cc.Push(clipOp({200, 200, 10, 10}, 0)), -1);
  cc.Pop();
  cc.Pop();
  // A continuous corner of radius 10 reaches 10 * 1.5286649 + 1 = 16.29 pixels.
  cc.Reset();
  cc.Push(clipOp({0, 0, 100, 100}, 10, true));
  EXPECT_EQ(cc.Push(clipOp({16, 50, 10, 10}, 0)), -1);
  cc.Pop();
  EXPECT_EQ(cc.Push(clipOp({16, 0, 10, 10}, 0)), 0);
  cc.Reset();
  cc.Push(clipOp({0, 0, 100, 100}, 10));
  EXPECT_EQ(cc.Push(clipOp({11, 0, 10, 10}, 0)), -1);
}

TEST(Clip, Reshaped) {
  Scene s;
  Op fill;
  EXPECT_FALSE(Reshaped(s, fill));
  fill.Transform = Translation(3, 3);
  EXPECT_FALSE(Reshaped(s, fill));
  fill.Transform = Rotation(10);
  EXPECT_TRUE(Reshaped(s, fill));
  Glyph g;
  g.Transform = Rotation(5);
  s.Glyphs = {Glyph{}, g};
  Op run;
  run.Kind = KindGlyphs;
  run.Start = 0, run.End = 1;
  EXPECT_FALSE(Reshaped(s, run));
  run.End = 2;
  EXPECT_TRUE(Reshaped(s, run));
  run.End = 3;  // invalid range
  EXPECT_FALSE(Reshaped(s, run));
}

}  // namespace
}  // namespace vantu::scene
