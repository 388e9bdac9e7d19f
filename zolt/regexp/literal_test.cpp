#include <gtest/gtest.h>

#include "zolt/regexp/bt.h"
#include "zolt/regexp/literal.h"
#include "zolt/regexp/regexp_testing.h"
#include "zolt/regexp/translate.h"

namespace zolt::regexp {
namespace {

using testing::F;
using testing::U;

std::optional<reLiteral> litOf(std::string_view pattern, std::string_view flags) {
  auto ast = Parse(U(pattern), F(flags));
  return requiredLiteral(*ast, F(flags).unicode);
}

TEST(RegexpLiteral, Choice) {
  struct row {
    const char* pattern;
    const char* flags;
    const char* units;  // "" for no literal
    int key;
    int pre;
    bool whole;
  };
  for (const row& r : {
           row{"abc", "", "abc", 1, 0, true},
           row{"abc", "i", "abc", 0, 0, true},
           row{"a(b)c", "", "abc", 1, 0, false},
           row{"^abc", "", "", 0, 0, false},
           row{"^abc", "m", "abc", 1, 0, false},
           row{"\\d{2}-x", "", "-x", 1, 2, false},
           row{"\\d+-x", "", "-x", 1, -1, false},
           row{"k", "iu", "", 0, 0, false},
           row{"x(ab)c+", "", "xab", 0, 0, false},
           row{"ab|cd", "", "", 0, 0, false},
           row{"q[a-z]wxyz", "", "wxyz", 3, 2, false},
           row{"(?:a{1,1})bc", "", "abc", 1, 0, true},
       }) {
    auto lit = litOf(r.pattern, r.flags);
    if (!*r.units) {
      EXPECT_FALSE(lit) << r.pattern;
      continue;
    }
    ASSERT_TRUE(lit) << r.pattern;
    EXPECT_EQ(lit->units, U(r.units)) << r.pattern;
    EXPECT_EQ(lit->key, r.key) << r.pattern;
    EXPECT_EQ(lit->pre, r.pre) << r.pattern;
    EXPECT_EQ(lit->whole, r.whole) << r.pattern;
  }
  auto astral = litOf("a\\u{1F600}", "u");
  EXPECT_EQ(astral->units, u"a\U0001F600");
  EXPECT_TRUE(astral->text.empty());
  EXPECT_FALSE(litOf("\\uD83D", "u")->whole);  // a lone surrogate must not match half a pair
}

TEST(RegexpLiteral, RankAndMaxUnits) {
  EXPECT_EQ(unitRank(' '), 0);
  EXPECT_EQ(unitRank('e'), 1);
  EXPECT_EQ(unitRank('\r'), 97);
  EXPECT_EQ(unitRank(0x01), 98);
  EXPECT_EQ(unitRank(0xE9), 99);
  auto maxOf = [](std::string_view p, std::string_view f) {
    auto ast = Parse(U(p), F(f));
    return reMaxUnits(*ast->Root, F(f).unicode);
  };
  EXPECT_EQ(maxOf("a{3}(b|cd)", ""), 5);
  EXPECT_EQ(maxOf("\\u{1F600}", "u"), 2);
  EXPECT_EQ(maxOf("a*", ""), -1);
  EXPECT_EQ(maxOf("(a)\\1", ""), -1);
  EXPECT_EQ(maxOf("a{0}", ""), 0);
  EXPECT_EQ(maxOf("(?:a{1000}){1000}", ""), 1000000);
  EXPECT_EQ(maxOf("(?:(?:a{1000}){1000}){1000}", ""), -1);
}

TEST(RegexpLiteral, Searches) {
  auto abc = *litOf("abc", "");
  std::string ascii = "xxabc";
  EXPECT_EQ(abc.match(newBTInput(std::string_view(ascii), false), 0, false),
            (std::pair<std::int32_t, std::int32_t>{2, 5}));
  EXPECT_FALSE(abc.match(newBTInput(std::string_view(ascii), false), 0, true));
  EXPECT_EQ(abc.match(newBTInput(std::string_view(ascii), false), 2, true),
            (std::pair<std::int32_t, std::int32_t>{2, 5}));
  auto folded = *litOf("abc", "i");
  std::string mixed = "xABc";
  EXPECT_EQ(folded.find(newBTInput(std::string_view(mixed), false), 0, false), 1);
  std::u16string wide = u"\u00e9xAbC\u0161abc";
  EXPECT_EQ(folded.find(newBTInput(std::u16string_view(wide), false), 0, false), 2);
  EXPECT_EQ(abc.find(newBTInput(std::u16string_view(wide), false), 0, false), 6);
  EXPECT_EQ(abc.index(newBTInput(std::u16string_view(wide), false), 0, 8), -1);
  // Key units with a zero low byte, and hits at the wrong byte parity.
  auto hi = *litOf("\\u0100\\u6100", "");
  std::u16string w2 = u"\u0061\u0001\u0100\u6100";
  EXPECT_EQ(hi.find(newBTInput(std::u16string_view(w2), false), 0, false), 2);
  // A non-ASCII literal never occurs in one-byte text.
  std::string plain = "abc";
  EXPECT_EQ(litOf("é", "")->find(newBTInput(std::string_view(plain), false), 0, false), -1);
}

TEST(RegexpLiteral, StartPositions) {
  auto lit = *litOf("\\d{2}-x", "");
  std::string s = "1234-x";
  btInput in = newBTInput(std::string_view(s), false);
  EXPECT_EQ(lit.start(in, 0, false), (std::pair<std::int32_t, bool>{2, true}));
  EXPECT_EQ(lit.start(in, 3, false), (std::pair<std::int32_t, bool>{3, true}));
  EXPECT_FALSE(lit.start(in, 5, false).second);
  EXPECT_EQ(lit.start(in, 5, true), (std::pair<std::int32_t, bool>{5, true}));
  // The earliest start would split a pair: it moves to the pair's end.
  auto one = *litOf("[a\\uDE00]x", "u");
  std::u16string u = u"\U0001F600x";
  EXPECT_EQ(one.start(newBTInput(std::u16string_view(u), true), 0, false),
            (std::pair<std::int32_t, bool>{2, true}));
  // A converted subject takes and gives byte offsets.
  std::u16string w = u"\u00e9\u00e912-x";
  btInput wi = newBTInput(std::u16string_view(w), false);
  re2Subject conv = convertSubject(wi, false);
  EXPECT_EQ(lit.start(wi, 0, false, &conv), (std::pair<std::int32_t, bool>{4, true}));
  EXPECT_EQ(litOf("-x", "")->match(wi, 0, false, &conv),
            (std::pair<std::int32_t, std::int32_t>{6, 8}));
}

}  // namespace
}  // namespace zolt::regexp
