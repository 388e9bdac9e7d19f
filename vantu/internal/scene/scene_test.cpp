#include "vantu/internal/scene/scene.h"

#include <gtest/gtest.h>

#include <cmath>

#include "vantu/internal/scene/atlas.h"

namespace vantu::scene {
namespace {

TEST(Scene, ResetKeepsStorageAndDropsReferences) {
  Scene s;
  s.Scale = 2;
  s.Zoom = 1.5f;
  s.Background = {1, 2, 3, 255};
  auto img = *NewImageRGBA(4, 4);
  std::weak_ptr<Image> weak = img;
  Op op;
  op.Kind = KindImage;
  op.Image = s.Keep(std::move(img));
  s.Ops.assign(100, op);
  s.Glyphs.resize(50);
  s.DrawnW = 3;
  std::size_t cap = s.Ops.capacity();
  s.Reset(10, 20, Color{});
  EXPECT_TRUE(s.Ops.empty() && s.Glyphs.empty());
  EXPECT_EQ(s.Ops.capacity(), cap);
  EXPECT_EQ(s.DrawnW, 0);
  EXPECT_EQ(s.Scale, 2);
  EXPECT_EQ(s.Zoom, 1.5f);
  EXPECT_EQ(s.Background, (Color{1, 2, 3, 255}));
  EXPECT_TRUE(weak.expired());
}

TEST(Scene, RectHelpers) {
  Rect a{0, 0, 10, 10}, b{20, 30, 5, 5};
  Rect i = a.Intersect(b);
  EXPECT_EQ(i.X, 20);
  EXPECT_EQ(i.Y, 30);
  EXPECT_TRUE(i.Empty());
  EXPECT_TRUE(a.Contains(0, 0));
  EXPECT_FALSE(a.Contains(10, 5));
  EXPECT_FALSE(a.Contains(5, 10));
  // NaN propagates instead of being dropped by min/max.
  Rect n = Rect{NAN, 0, 10, 10}.Intersect(a);
  EXPECT_TRUE(std::isnan(n.X));
  Rect n2 = a.Intersect(Rect{NAN, 0, 10, 10});
  EXPECT_TRUE(std::isnan(n2.X));
}

TEST(Scene, Radii) {
  auto r = FitRadii({0, 0, 100, 20}, {15, 15, 15, 15});
  for (float v : r) EXPECT_FLOAT_EQ(v, 10);
  r = FitRadii({0, 0, 100, 100}, {-5, 5, 5, 5});
  EXPECT_EQ(r[0], 0);
  EXPECT_EQ(r[1], 5);
  Rect inner;
  std::array<float, 4> ir;
  InnerRadii({0, 0, 50, 50}, {10, 10, 10, 10}, {4, 4, 4, 4}, &inner, &ir);
  EXPECT_EQ(inner.W, 42);
  EXPECT_EQ(inner.X, 4);
  for (float v : ir) EXPECT_EQ(v, 6);
  InnerRadii({0, 0, 50, 50}, {-10, -10, -10, -10}, {4, 4, 4, 4}, &inner, &ir);
  for (float v : ir) EXPECT_EQ(v, -6);
  auto c = Corners({0, 0, 50, 50}, {0, 3, 3, 3}, true);
  EXPECT_TRUE(std::signbit(c[0]));
  EXPECT_EQ(c[1], -3);
  EXPECT_TRUE(HasBorder({0, 0, 1, 0}));
  EXPECT_FALSE(HasBorder({0, -1, 0, 0}));
  auto p = Color{255, 0, 0, 255}.Premul(0.5f);
  EXPECT_FLOAT_EQ(p[0], 0.5f);
  EXPECT_FLOAT_EQ(p[3], 0.5f);
}

TEST(Scene, Images) {
  DecodedImage packed{0, 0, 2, 2, 8, true, std::vector<std::uint8_t>(16, 7)};
  const std::uint8_t* bytes = packed.Pix.data();
  auto a = NewImage(std::move(packed));
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ((*a)->Pix.data(), bytes);  // adopted, not copied
  EXPECT_EQ((*a)->Version(), 1u);

  DecodedImage offset{1, 1, 2, 2, 12, true, std::vector<std::uint8_t>(24, 9)};
  const std::uint8_t* ob = offset.Pix.data();
  auto b = NewImage(std::move(offset));
  ASSERT_TRUE(b.has_value());
  EXPECT_NE((*b)->Pix.data(), ob);
  EXPECT_EQ((*b)->Pix.size(), 16u);
  EXPECT_NE((*a)->ID(), (*b)->ID());

  DecodedImage straight{0, 0, 1, 1, 4, false, {200, 100, 0, 128}};
  auto c = NewImage(std::move(straight));
  EXPECT_EQ((*c)->Pix[0], 100);  // 200 * 128 / 255, rounded
  EXPECT_EQ((*c)->Pix[3], 128);

  // Sizes from outside are checked before anything is allocated.
  EXPECT_FALSE(NewImageRGBA(-1, 4).has_value());
  EXPECT_FALSE(NewImageRGBA(1 << 20, 1 << 20).has_value());
  EXPECT_FALSE(NewCanvas(INT64_MAX, 2).has_value());
  DecodedImage shortRows{0, 0, 4, 4, 16, true, std::vector<std::uint8_t>(20)};
  EXPECT_FALSE(NewImage(std::move(shortRows)).has_value());

  auto img = *NewImageRGBA(100, 100);
  const std::uint8_t* keep = img->Pix.data();
  ASSERT_TRUE(img->Resize(90, 90).has_value());
  EXPECT_EQ(img->Pix.data(), keep);
  EXPECT_EQ(img->Version(), 2u);
  ASSERT_TRUE(img->Resize(40, 40).has_value());  // under a quarter of the buffer
  EXPECT_NE(img->Pix.data(), keep);
  EXPECT_FALSE(img->Resize(-3, 3).has_value());

  auto r = *NewImageRGBA(1, 1);
  r->Pix.clear();
  r->Restore = [] { return std::vector<std::uint8_t>{1, 2, 3, 4}; };
  EXPECT_EQ(r->Pixels().size(), 4u);
}

TEST(Scene, EachCanvasOrderAndCycles) {
  auto outer = *NewCanvas(10, 10);
  auto inner = *NewCanvas(5, 5);
  std::weak_ptr<Image> innerWeak = inner, outerWeak = outer;
  // inner shows outer and itself; outer shows inner.
  Op show;
  show.Kind = KindImage;
  show.Image = inner->Scene->Keep(outer);
  inner->Scene->Ops.push_back(show);
  show.Image = inner->Scene->Keep(inner);
  inner->Scene->Ops.push_back(show);
  show.Image = outer->Scene->Keep(inner);
  outer->Scene->Ops.push_back(show);

  Scene top;
  show.Image = top.Keep(outer);
  top.Ops.push_back(show);
  std::vector<std::uint64_t> seen;
  top.EachCanvas([&](Image& img) { seen.push_back(img.ID()); });
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], inner->ID());
  EXPECT_EQ(seen[1], outer->ID());

  // Canvases that show each other do not keep each other alive.
  top.Reset(1, 1, {});
  outer.reset();
  inner.reset();
  EXPECT_TRUE(innerWeak.expired());
  EXPECT_TRUE(outerWeak.expired());
}

}  // namespace
}  // namespace vantu::scene
