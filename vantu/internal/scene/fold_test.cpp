#include "vantu/internal/scene/fold.h"

#include <gtest/gtest.h>

namespace vantu::scene {
namespace {

Op fill(Affine t) {
  Op op;
  op.Kind = KindFill;
  op.Rect = {1, 2, 10, 10};
  op.Transform = t;
  return op;
}

TEST(Fold, OffLeavesTheSceneAlone) {
  Scene s;
  s.Ops.push_back(fill(Translation(3, 3)));
  TranslationFolder off(false);
  EXPECT_EQ(&off.Fold(s), &s);
  TranslationFolder on(true);
  Scene plain;
  plain.Ops.push_back(fill(Affine{}));
  plain.Ops.push_back(fill(Rotation(10)));
  EXPECT_EQ(&on.Fold(plain), &plain);  // nothing to fold: no copy
}

TEST(Fold, FoldsTranslations) {
  TranslationFolder f(true);
  Scene s;
  s.Ops.push_back(fill(Translation(10.5f, 3)));
  Op grad = fill(Translation(1, 1));
  grad.Paint = PaintLinear;
  grad.Gradient = {0, 0, 5, 5};
  s.Ops.push_back(grad);
  Op stripes = grad;
  stripes.Paint = PaintStripes;
  stripes.Gradient = {1, 0, 2, 4};
  s.Ops.push_back(stripes);
  Op img = fill(Translation(10.5f, 3));
  img.Kind = KindImage;
  s.Ops.push_back(img);
  img.Transform = Translation(10, 3);
  s.Ops.push_back(img);
  Op shadow = fill(Translation(4, 4));
  shadow.Kind = KindShadow;
  s.Ops.push_back(shadow);
  Glyph g1, g2;
  g1.X = 4.4f;
  g2.X = -0.5f;
  s.Glyphs = {g1, g2};
  Op run = fill(Translation(2, 0));
  run.Kind = KindGlyphs;
  run.Start = 0, run.End = 2;
  s.Ops.push_back(run);

  const Scene& out = f.Fold(s);
  ASSERT_NE(&out, &s);
  EXPECT_FALSE(out.Ops[0].Transform.Set);
  EXPECT_EQ(out.Ops[0].Rect.X, 11.5f);
  EXPECT_EQ(out.Ops[1].Gradient, (std::array<float, 4>{1, 1, 6, 6}));
  EXPECT_EQ(out.Ops[2].Gradient, (std::array<float, 4>{1, 0, 2, 4}));
  EXPECT_TRUE(out.Ops[3].Transform.Set);   // not whole: kept
  EXPECT_FALSE(out.Ops[4].Transform.Set);  // whole: folded
  EXPECT_EQ(out.Ops[5].Cast.X, 0);         // empty caster not moved
  EXPECT_EQ(out.Glyphs[0].X, 6);
  EXPECT_EQ(out.Glyphs[1].X, 1);
  // The input is never modified.
  EXPECT_TRUE(s.Ops[0].Transform.Set);
  EXPECT_EQ(s.Glyphs[0].X, 4.4f);

  Scene rotated;
  Glyph own;
  own.Transform = Rotation(15);
  rotated.Glyphs = {own};
  Op r = fill(Translation(2, 0));
  r.Kind = KindGlyphs;
  r.Start = 0, r.End = 1;
  rotated.Ops.push_back(r);
  EXPECT_EQ(&f.Fold(rotated), &rotated);
}

TEST(Fold, ProcessSwitch) {
  Scene s;
  s.Ops.push_back(fill(Translation(3, 3)));
  TranslationFolder f;
  FoldTranslations();
  FoldTranslations();
  EXPECT_NE(&f.Fold(s), &s);
}

}  // namespace
}  // namespace vantu::scene
