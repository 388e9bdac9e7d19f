#include "vantu/internal/scene/damage.h"

#include <gtest/gtest.h>

#include <random>

#include "vantu/internal/scene/atlas.h"
#include "vantu/internal/scene/effect.h"

namespace vantu::scene {
namespace {

Op fillAt(float x, float y, float w = 10, float h = 10) {
  Op op;
  op.Kind = KindFill;
  op.Rect = {x, y, w, h};
  op.Color = {10, 20, 30, 255};
  return op;
}

Scene sceneOf(std::vector<Op> ops) {
  Scene s;
  s.Width = 1000;
  s.Height = 1000;
  s.Ops = std::move(ops);
  return s;
}

bool covers(const std::vector<IRect>& damage, const IRect& r) {
  if (r.Empty()) return true;
  for (const IRect& d : damage) {
    if (d.Contains(r)) return true;
  }
  return false;
}

TEST(Differ, FirstFrameAndIdentical) {
  Differ d;
  d.Reach = 1;
  Scene s = sceneOf({fillAt(0, 0), fillAt(50, 50)});
  bool ok;
  d.Diff(s, &ok);
  EXPECT_FALSE(ok);
  ASSERT_EQ(d.Bounds().size(), 2u);
  EXPECT_EQ(d.Bounds()[1], (IRect{49, 49, 61, 61}));
  d.Remember(s);
  EXPECT_TRUE(d.Diff(s, &ok).empty());
  EXPECT_TRUE(ok);
  std::int64_t j;
  EXPECT_TRUE(d.Match(1, &j));
  EXPECT_EQ(j, 1);
  d.Invalidate();
  d.Diff(s, &ok);
  EXPECT_FALSE(ok);
  d.Remember(s);
  Scene wider = s;
  wider.Width = 999;
  d.Diff(wider, &ok);
  EXPECT_FALSE(ok);
}

TEST(Differ, InsertionDamagesOnlyTheNewOp) {
  std::vector<Op> ops;
  for (int i = 0; i < 100; i++) ops.push_back(fillAt(float(i * 9 % 900), float(i * 7 % 900)));
  Scene a = sceneOf(ops);
  ops.insert(ops.begin() + 50, fillAt(500, 500, 3, 3));
  Scene b = sceneOf(ops);
  Differ d;
  d.Remember(a);
  bool ok;
  auto damage = d.Diff(b, &ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(damage.size(), 1u);
  EXPECT_EQ(damage[0], (IRect{500, 500, 503, 503}));
  std::int64_t j;
  EXPECT_FALSE(d.Match(50, &j));
  EXPECT_TRUE(d.Match(51, &j));
  EXPECT_EQ(j, 50);
  EXPECT_TRUE(d.Match(10, &j));
  EXPECT_EQ(j, 10);
}

TEST(Differ, GlyphsAndAtlasSlots) {
  auto atlas = std::make_shared<Atlas>(1, 64);
  Scene s = sceneOf({});
  s.MaskAtlas = atlas;
  for (int i = 0; i < 50; i++) {
    Glyph g;
    g.X = float(i * 10), g.Y = 100, g.W = g.H = 8, g.UW = g.VH = 8;
    g.U = std::uint16_t(i % 6 * 9);
    s.Glyphs.push_back(g);
  }
  Op run;
  run.Kind = KindGlyphs;
  run.Start = 0, run.End = 50;
  s.Ops = {fillAt(900, 900), run};
  Differ d;
  d.Remember(s);
  bool ok;
  Scene c = s;
  c.Glyphs[7].Color.R = 200;
  auto damage = d.Diff(c, &ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(damage.size(), 1u);
  EXPECT_EQ(damage[0], d.Bounds()[1]);

  // Rewriting a glyph's atlas slot changes its run even when the records are equal.
  std::vector<std::uint8_t> px(64, 1);
  atlas->Put(9, 0, 8, 8, px, 8);
  EXPECT_EQ(d.Diff(s, &ok).size(), 1u);
  EXPECT_TRUE(ok);
  d.Remember(s);
  EXPECT_TRUE(d.Diff(s, &ok).empty());
  // Another atlas object is a full redraw.
  Scene other = s;
  other.MaskAtlas = std::make_shared<Atlas>(1, 64);
  d.Diff(other, &ok);
  EXPECT_FALSE(ok);
}

TEST(Differ, DamageMerging) {
  Differ d;
  std::vector<Op> ops;
  for (int i = 0; i < 9; i++) ops.push_back(fillAt(float(i * 100), 0, 5, 5));
  Scene a = sceneOf(ops);
  d.Remember(a);
  Scene b = a;
  for (Op& op : b.Ops) op.Color.R++;
  bool ok;
  auto damage = d.Diff(b, &ok);
  ASSERT_EQ(damage.size(), 1u);  // nine separate damages collapse into their union
  EXPECT_EQ(damage[0], (IRect{0, 0, 805, 5}));

  Scene two = sceneOf({fillAt(0, 0, 10, 10), fillAt(17, 0, 10, 10)});
  d.Diff(two, &ok);
  d.Remember(two);
  Scene changed = two;
  for (Op& op : changed.Ops) op.Color.G++;
  EXPECT_EQ(d.Diff(changed, &ok).size(), 1u);  // 7 pixels apart: merged
  Scene apart = sceneOf({fillAt(0, 0, 10, 10), fillAt(18, 0, 10, 10)});
  d.Diff(apart, &ok);
  d.Remember(apart);
  changed = apart;
  for (Op& op : changed.Ops) op.Color.G++;
  EXPECT_EQ(d.Diff(changed, &ok).size(), 2u);  // 8 pixels apart: separate
}

TEST(Differ, NaNAndEnclosingClips) {
  Differ d;
  bool ok;
  std::int64_t j;
  // A NaN is never the same as its remembered copy, so the prefix stops before it.
  for (float x : {0.0f, NAN}) {
    SCOPED_TRACE(x);
    Scene a = sceneOf({fillAt(x, 0)});
    d.Diff(a, &ok);
    d.Remember(a);
    Scene b = sceneOf({fillAt(x, 0), fillAt(500, 500)});
    d.Diff(b, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(d.Match(0, &j), x == 0);
  }

  // A clip whose content gains a rotated child becomes different itself.
  Op push = fillAt(0, 0, 100, 100);
  push.Kind = KindPushClip;
  Op pop;
  pop.Kind = KindPopClip;
  Scene plain = sceneOf({push, fillAt(10, 10), pop});
  Op rotated = fillAt(10, 10);
  rotated.Transform = Rotation(20);
  Scene withRotation = sceneOf({push, rotated, pop});
  d.Diff(plain, &ok);
  d.Remember(plain);
  auto damage = d.Diff(withRotation, &ok);
  ASSERT_TRUE(ok);
  EXPECT_TRUE(covers(damage, IRect{0, 0, 100, 100}));
}

TEST(Differ, BackdropsWidenDamage) {
  auto fx = std::make_shared<Effect>();
  fx->Backdrop = true;
  Scene s = sceneOf({fillAt(100, 100, 4, 4)});
  EffectOp e;
  e.Effect = fx;
  e.Blur = 8;
  s.Effects.push_back(e);
  Op eff = fillAt(90, 90, 40, 40);
  eff.Kind = KindEffect;
  eff.Start = 0;
  s.Ops.push_back(eff);
  Differ d;
  bool ok;
  d.Diff(s, &ok);
  auto widened = d.AddBackdrops(s, {IRect{100, 100, 104, 104}});
  Backdrop b = BackdropOf(1000, 1000, 90, 90, 40, 40, 8);
  ASSERT_EQ(widened.size(), 1u);
  EXPECT_TRUE(widened[0].Contains(b.Area));
  EXPECT_TRUE(d.AddBackdrops(s, {}).empty());
}

// On random pairs of scenes, every operation whose record or image version changed lies inside
// the damage; identical scenes give none.
TEST(Differ, RandomScenesDamageCoversEveryChange) {
  std::mt19937 rng(42);
  std::uniform_int_distribution<int> coord(0, 900), pick(0, 9);
  std::vector<std::shared_ptr<Image>> images;
  for (int i = 0; i < 4; i++) images.push_back(*NewImageRGBA(2, 2));
  for (int round = 0; round < 300; round++) {
    Scene a = sceneOf({});
    int n = 1 + pick(rng) * 3;
    for (int i = 0; i < n; i++) {
      Op op = fillAt(float(coord(rng)), float(coord(rng)), float(1 + pick(rng) * 5), 8);
      if (pick(rng) < 3) {
        op.Kind = KindImage;
        op.Image = a.Keep(images[std::size_t(pick(rng) % 4)]);
      }
      a.Ops.push_back(op);
    }
    Differ d;
    d.Reach = 1;
    bool ok;
    d.Diff(a, &ok);
    std::vector<IRect> oldBounds = d.Bounds();
    d.Remember(a);
    EXPECT_TRUE(d.Diff(a, &ok).empty());
    Scene b = a;
    std::vector<bool> changed(a.Ops.size());
    for (std::size_t i = 0; i < b.Ops.size(); i++) {
      int what = pick(rng);
      if (what == 0) b.Ops[i].Rect.X += 3, changed[i] = true;
      if (what == 1) b.Ops[i].Color.B ^= 1, changed[i] = true;
      if (what == 2 && b.Ops[i].Image) {
        b.Ops[i].Image->Changed();
        changed[i] = true;
      }
    }
    auto damage = d.Diff(b, &ok);
    ASSERT_TRUE(ok);
    for (std::size_t i = 0; i < changed.size(); i++) {
      if (!changed[i]) continue;
      EXPECT_TRUE(covers(damage, d.Bounds()[i])) << "round " << round << " op " << i;
      EXPECT_TRUE(covers(damage, oldBounds[i])) << "round " << round << " op " << i;
    }
  }
}

}  // namespace
}  // namespace vantu::scene
