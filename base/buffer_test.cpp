#include "base/buffer.h"

#include <gtest/gtest.h>

#include <cstring>

namespace base {
namespace {

TEST(ByteBuffer, SpareThenCommit) {
  ByteBuffer b(8);
  EXPECT_GE(b.capacity(), 8u);
  b.Append("ab");
  auto spare = b.Spare(100);
  ASSERT_GE(spare.size(), 100u);
  std::memcpy(spare.data(), "cdefgh", 6);
  b.Commit(4);  // only part of what was written counts
  EXPECT_EQ(b.view(), "abcdef");
  b.Append(std::uint8_t('!'));
  EXPECT_EQ(b.view(), "abcdef!");

  ByteBuffer copy = b;
  b.Consume(2);
  EXPECT_EQ(b.view(), "cdef!");
  b.Truncate(3);
  EXPECT_EQ(b.view(), "cde");
  EXPECT_EQ(copy.view(), "abcdef!");
  b.Consume(10);
  EXPECT_TRUE(b.empty());
}

TEST(ByteBuffer, GrowthKeepsContents) {
  ByteBuffer b;
  std::string want;
  for (int i = 0; i < 10000; ++i) {
    char c = char('a' + i % 26);
    b.Append(std::uint8_t(c));
    want.push_back(c);
  }
  EXPECT_EQ(b.view(), want);
}

TEST(ByteBufferDeathTest, CommitPastSpareAborts) {
  ByteBuffer b(16);
  EXPECT_DEATH(b.Commit(b.capacity() + 1), "");
}

}  // namespace
}  // namespace base
