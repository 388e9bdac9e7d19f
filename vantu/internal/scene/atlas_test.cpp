#include "vantu/internal/scene/atlas.h"

#include <gtest/gtest.h>

namespace vantu::scene {
namespace {

TEST(Atlas, ShelfAllocation) {
  Atlas a(1, 256);
  std::int64_t x, y;
  ASSERT_TRUE(a.Alloc(10, 10, &x, &y));
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  ASSERT_TRUE(a.Alloc(10, 10, &x, &y));
  EXPECT_EQ(x, 11);
  EXPECT_EQ(y, 0);
  ASSERT_TRUE(a.Alloc(10, 8, &x, &y));  // 12 <= 8 + 9/4 + 3: same shelf
  EXPECT_EQ(y, 0);
  ASSERT_TRUE(a.Alloc(10, 40, &x, &y));  // a new, taller shelf
  EXPECT_EQ(y, 12);
  EXPECT_FALSE(a.Alloc(256, 1, &x, &y));  // needs W + 1 columns

  Atlas b(1, 256);
  ASSERT_TRUE(b.AllocTransient(10, 10, &x, &y));
  EXPECT_EQ(y, 244);
  std::uint64_t v = b.Version();
  b.ResetTransient();
  EXPECT_EQ(b.Version(), v);
  ASSERT_TRUE(b.AllocTransient(10, 10, &x, &y));
  EXPECT_EQ(y, 244);
}

TEST(Atlas, PutClearsGapAndLogs) {
  Atlas a(1, 16);
  std::vector<std::uint8_t> full(16 * 16, 0xff);
  a.Put(0, 0, 16, 16, full, 16);  // dirty everything first
  std::vector<std::uint8_t> src(6, 5);
  a.Put(0, 0, 3, 2, src, 3);
  const auto& p = a.Pix();
  EXPECT_EQ(p[0], 5);
  EXPECT_EQ(p[3], 0);
  EXPECT_EQ(p[16 + 3], 0);
  for (int x = 0; x <= 3; x++) EXPECT_EQ(p[2 * 16 + x], 0);
  EXPECT_EQ(p[2 * 16 + 4], 0xff);
  bool whole;
  auto ch = a.Changes(a.Generation(), a.Version() - 1, &whole);
  ASSERT_EQ(ch.size(), 1u);
  EXPECT_EQ(ch[0], (IRect{0, 0, 4, 3}));
  // A slot outside the atlas or a short source is refused, not written.
  a.Put(15, 15, 3, 3, src, 3);
  a.Put(0, 0, 4, 4, src, 4);
  EXPECT_EQ(a.Version(), 2u);
}

TEST(Atlas, Changes) {
  Atlas a(1, 64);
  std::vector<std::uint8_t> px(4, 1);
  bool whole;
  EXPECT_TRUE(a.Changes(a.Generation(), a.Version(), &whole).empty());
  EXPECT_FALSE(whole);
  a.Changes(a.Generation() - 1, 0, &whole);
  EXPECT_TRUE(whole);
  std::uint64_t before = a.Version();
  for (int i = 0; i < 40; i++) a.Put(i % 30, i % 30, 2, 2, px, 2);
  auto ch = a.Changes(a.Generation(), before, &whole);
  EXPECT_FALSE(whole);
  EXPECT_EQ(ch.size(), 1u);  // more than 32: only the union

  Atlas b(1, 64);
  for (int i = 0; i < 600; i++) b.Put(0, 0, 2, 2, px, 2);
  // The log was cut to the newest 256 (versions 258 to 513) at the 513th record and has grown by
  // 87 since: a copy at version 257 can still catch up, one at 256 cannot.
  b.Changes(b.Generation(), 256, &whole);
  EXPECT_TRUE(whole);
  auto rest = b.Changes(b.Generation(), 257, &whole);
  EXPECT_FALSE(whole);
  EXPECT_EQ(rest.size(), 1u);
}

TEST(Atlas, GrowRepackReset) {
  Atlas big(1, 4096);
  EXPECT_FALSE(big.Grow());

  Atlas a(1, 32);
  std::int64_t x, y;
  ASSERT_TRUE(a.Alloc(4, 4, &x, &y));
  std::vector<std::uint8_t> px(16, 9);
  a.Put(x, y, 4, 4, px, 4);
  std::uint64_t gen = a.Generation();
  ASSERT_TRUE(a.Grow());
  EXPECT_EQ(a.W(), 64);
  EXPECT_EQ(a.Generation(), gen + 1);
  EXPECT_EQ(a.Pix()[0], 9);  // kept slots keep their place
  EXPECT_EQ(a.Pix()[64 * 3 + 3], 9);

  std::vector<IRect> rects = {{0, 0, 4, 4}};
  std::vector<std::pair<std::int64_t, std::int64_t>> pos;
  ASSERT_TRUE(a.Repack(rects, &pos));
  EXPECT_EQ(pos[0], std::make_pair(std::int64_t(0), std::int64_t(0)));
  EXPECT_EQ(a.Pix()[0], 9);

  std::vector<IRect> tooMany(200, IRect{0, 0, 20, 20});
  auto pix = a.Pix();
  std::uint64_t v = a.Version();
  EXPECT_FALSE(a.Repack(tooMany, &pos));
  EXPECT_EQ(a.Pix(), pix);
  EXPECT_EQ(a.Version(), v);

  a.Reset();
  EXPECT_EQ(a.Pix()[0], 0);
  ASSERT_TRUE(a.Alloc(4, 4, &x, &y));
  EXPECT_EQ(y, 0);
}

}  // namespace
}  // namespace vantu::scene
