#include "pellam/internal/jsonsimd/compact.h"

#include <gtest/gtest.h>

#include <string>

#include "pellam/internal/jsonsimd/cpu.h"

namespace pellam::jsonsimd {
namespace {

TEST(AppendCompact, DropsSpaceOutsideStrings) {
  struct Case {
    std::string in, want;
  };
  std::string pad(61, ' ');  // puts the escaped quote across a 64-byte boundary
  std::string longs(600, 'x');
  const Case cases[] = {
      {" { \"a b\" : [ 1 ,\t2 ] ,\n\"c\" : \"x \\\" y\" } \r\n", "{\"a b\":[1,2],\"c\":\"x \\\" y\"}"},
      {pad + "[\"\\\" ]\" , 1 ]", "[\"\\\" ]\",1]"},
      {"[\"" + longs + "\"]", "[\"" + longs + "\"]"},
      {"  7  ", "7"},
  };
  for (const Case& c : cases) {
    std::string out = "pre";
    AppendCompact(out, c.in);
    EXPECT_EQ(out, "pre" + c.want);
  }
}

TEST(HashKey, KeyedAndLengthMixed) {
  HashKey a = NewHashKey(), b = NewHashKey();
  for (std::size_t n : {0u, 5u, 127u, 128u, 300u, 1000u}) {
    std::string s(n, 'q');
    EXPECT_EQ(a.Sum(s), a.Sum(s)) << n;
    EXPECT_NE(a.Sum(s), b.Sum(s)) << n;
  }
  std::string x(256, 'z');
  std::string y = x + std::string(5, '\0');
  EXPECT_NE(a.Sum(x), a.Sum(y));  // the total length is mixed in
  std::string c(128, 'c'), d = c;
  d[127] = 'd';
  EXPECT_NE(a.Sum(c), a.Sum(d));
}

TEST(HashKey, BlocksOfExactly128) {
  if (HashMode() == 0) GTEST_SKIP() << "no AES instructions";
  HashKey k = NewHashKey();
  std::string s(128, 'a');
  unsigned char zero[128] = {};
  EXPECT_EQ(k.Sum(s), hashBlocks(k, s, zero, 128));
}

}  // namespace
}  // namespace pellam::jsonsimd
