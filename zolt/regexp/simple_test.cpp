#include <gtest/gtest.h>

#include "zolt/regexp/regexp_testing.h"
#include "zolt/regexp/simple.h"
#include "zolt/regexp/translate.h"

namespace zolt::regexp {
namespace {

using testing::U;

std::optional<simpleClass> simpleOf(std::string_view pattern, std::string_view flags) {
  return compileSimpleClass(U(pattern), parseRegExpFlags(flags).first.Pack());
}

TEST(RegexpSimpleClass, Recognition) {
  for (const char* p : {"\\d+", "[a-z]{2,5}", "\\s{2,}", ",", "\\.", "[^a]", "[\\u0041-\\u005A]+",
                        "[\\d-x]", "[a-]", "[]", "[^]", "a{1000}", "\\D", "\\/", "-", "[\\b\\0]",
                        "[\\x41-\\x5a]"}) {
    EXPECT_TRUE(simpleOf(p, "")) << p;
  }
  for (const char* p : {".", "a*", "a?", "a+?", "a{0,3}", "a{1001}", "a{,3}", "ab", "\\n",
                        "\\u0041", "[a-\\d]", "[z-a]", "a{3,2}", "a{2", "[a", "\\", "\\00",
                        "[\\01]", "[\\u00]"}) {
    EXPECT_FALSE(simpleOf(p, "")) << p;
  }
  EXPECT_FALSE(simpleOf("a", "i"));
  EXPECT_FALSE(simpleOf("a", "v"));
  EXPECT_TRUE(simpleOf("a", "gmsy"));
  for (const char* p : {"[^a]", "\\D", "[\\uD800-\\uDFFF]", "\\uD83D"}) {
    EXPECT_FALSE(simpleOf(p, "u")) << p;
  }
  EXPECT_TRUE(simpleOf("\\d+", "u"));
  EXPECT_EQ(simpleOf("\\.", "")->one, '.');
  EXPECT_EQ(simpleOf("\\d", "")->one, -1);
}

TEST(RegexpSimpleClass, Finding) {
  auto d3 = *simpleOf("\\d{3}", "");
  std::string s1 = "12 345";
  auto f = d3.find(newBTInput(std::string_view(s1), false), 0);
  EXPECT_TRUE(f.ok);
  EXPECT_EQ(f.start, 3);
  EXPECT_EQ(f.end, 6);
  auto d2 = *simpleOf("\\d{2}", "");
  std::string s2 = "12345";
  btInput in2 = newBTInput(std::string_view(s2), false);
  EXPECT_EQ(d2.find(in2, 0).end, 2);
  EXPECT_EQ(d2.find(in2, 2).start, 2);
  EXPECT_EQ(d2.find(in2, 2).end, 4);
  EXPECT_FALSE(d2.find(in2, 4).ok);
  std::u16string pair = u"a\U0001F600";
  btInput wide = newBTInput(std::u16string_view(pair), false);
  EXPECT_FALSE(simpleOf("[]", "")->find(wide, 0).ok);
  auto any = *simpleOf("[^]", "");
  EXPECT_EQ(any.find(wide, 1).start, 1);
  EXPECT_EQ(any.find(wide, 2).start, 2);
  auto e = *simpleOf("\u00e9", "");
  std::string ascii = "abc";
  EXPECT_FALSE(e.find(newBTInput(std::string_view(ascii), false), 0).ok);
  std::u16string we = u"a\u00e9\u00e9";
  EXPECT_EQ(simpleOf("\u00e9+", "")->find(newBTInput(std::u16string_view(we), false), 0).end, 3);
  auto ws = *simpleOf("\\s+", "");
  std::u16string spaces = u"x\u2000\u3000\uFEFFy";
  auto sf = ws.find(newBTInput(std::u16string_view(spaces), false), 0);
  EXPECT_EQ(sf.start, 1);
  EXPECT_EQ(sf.end, 4);
  auto notw = *simpleOf("\\W{2}", "");
  std::string mix = "a-b--c";
  EXPECT_EQ(notw.find(newBTInput(std::string_view(mix), false), 0).start, 3);
}

}  // namespace
}  // namespace zolt::regexp
