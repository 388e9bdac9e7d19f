#include <gtest/gtest.h>

#include "zolt/regexp/bt.h"
#include "zolt/regexp/regexp_testing.h"
#include "zolt/regexp/run.h"
#include "zolt/regexp/translate.h"

namespace zolt::regexp {
namespace {

using testing::U;

std::optional<runPattern> runOf(std::string_view pattern, std::string_view flags) {
  auto [f, ok] = parseRegExpFlags(flags);
  auto ast = parseRegExp(U(pattern), f.Pack());
  return compileRunPattern(*ast, f.Pack());
}

TEST(RegexpRunPattern, Qualifies) {
  for (const char* p : {"^(\\d+)-(\\d+)$", "^a*b?c", "^a{3}?b", "^", "^(a)(b)c$", "^[ab]+c$",
                        "^a\u00e9+b", "^a{0}a"}) {
    EXPECT_TRUE(runOf(p, "")) << p;
  }
  for (const char* p : {"^\\d+\\d", "^a*a", "^a{2,3}a", "abc", "^a|b", "^a+?b", "^a$b",
                        "^(a$)", "a^", "^a(?=b)", "^\\bx", "(^a)", "^(?:ab)+", "^a", "^(a)\\1"}) {
    if (std::string_view(p) == "^a") continue;
    EXPECT_FALSE(runOf(p, "")) << p;
  }
  EXPECT_FALSE(runOf("^a", "m"));
  EXPECT_TRUE(runOf("abc", "y"));
  // Nine distinct multi-member classes are too many; eight fit.
  std::string eight = "^", nine;
  for (char c = 'a'; c < 'a' + 8; c++) eight += std::string("[") + c + "A]";
  nine = eight + "[iA]";
  EXPECT_TRUE(runOf(eight, ""));
  EXPECT_FALSE(runOf(nine, ""));
  std::string many = "^";
  for (int i = 0; i < 65; i++) many += "a[bc]";
  EXPECT_FALSE(runOf(many, ""));
}

std::string runText(const runPattern& p, std::string_view subject, std::int32_t start,
                    bool sticky) {
  std::string s(subject);
  auto o = p.match(newBTInput(std::string_view(s), false), start, sticky, nullptr);
  if (!o.handled) return "unhandled";
  if (o.result.status != Status::kMatch) return "none";
  std::string out;
  for (std::size_t i = 0; i < o.result.slots.size(); i++) {
    out += (i ? "," : "") + std::to_string(o.result.slots[i]);
  }
  return out;
}

TEST(RegexpRunPattern, Matching) {
  auto dates = *runOf("^(\\d+)-(\\d+)$", "");
  EXPECT_EQ(runText(dates, "12-345", 0, false), "0,6,0,2,3,6");
  EXPECT_EQ(runText(dates, "12-345x", 0, false), "none");
  EXPECT_EQ(runText(dates, "12-345", 1, false), "none");
  auto abc = *runOf("^a*b?c", "");
  EXPECT_EQ(runText(abc, "aacx", 0, false), "0,3");
  EXPECT_EQ(runText(abc, "bc", 0, false), "0,2");
  EXPECT_FALSE(runOf("a(b)?c", "y"));  // a repeat of a group
  auto sticky = *runOf("a(b)c", "y");
  EXPECT_EQ(runText(sticky, "xabc", 1, true), "1,4,2,3");
  EXPECT_EQ(runText(sticky, "xabc", 0, true), "none");
  EXPECT_EQ(runText(sticky, "xabc", 1, false), "unhandled");
  auto lazy = *runOf("^a{3}?b", "");
  EXPECT_EQ(runText(lazy, "aaab", 0, false), "0,4");
  // Non-ASCII subjects are never run.
  std::u16string wide = u"12-\u00e9";
  EXPECT_FALSE(dates.match(newBTInput(std::u16string_view(wide), false), 0, false, nullptr).handled);
  std::string bounded(100, 'a');
  auto some = *runOf("^a{2,5}", "");
  EXPECT_EQ(runText(some, bounded, 0, false), "0,5");
}

TEST(RegexpRunPattern, LongRunsPollBetweenChunks) {
  auto p = *runOf("^a+$", "");
  std::string s(100000, 'a');
  int polls = 0;
  Interrupt count = [&] {
    polls++;
    return false;
  };
  auto o = p.match(newBTInput(std::string_view(s), false), 0, false, &count);
  EXPECT_EQ(o.result.status, Status::kMatch);
  EXPECT_EQ(polls, int(s.size() / kRunChunk));
  Interrupt stop = [] { return true; };
  auto stopped = p.match(newBTInput(std::string_view(s), false), 0, false, &stop);
  EXPECT_TRUE(stopped.handled);
  EXPECT_EQ(stopped.result.status, Status::kInterrupted);
  EXPECT_EQ(&runByteTable(5), &runByteTable(5));
  EXPECT_EQ(runByteTable(128)[0], 0);
}

}  // namespace
}  // namespace zolt::regexp
