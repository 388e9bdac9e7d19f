#include "zolt/regexp/syntax.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "zolt/regexp/regexp_testing.h"
#include "zolt/regexp/set.h"
#include "zolt/regexp/unicode.h"

namespace zolt::regexp {
namespace testing {

std::string Dump(const Node& n) {
  char buf[64];
  std::string out;
  switch (n.Op) {
    case OpEmpty:
      return "empty";
    case OpSet:
      out = "set{";
      for (std::size_t i = 0; i < n.Set.Pairs(); i++) {
        if (i) out += ",";
        if (n.Set.Lo(i) == n.Set.Hi(i)) {
          std::snprintf(buf, sizeof buf, "%x", unsigned(n.Set.Lo(i)));
        } else {
          std::snprintf(buf, sizeof buf, "%x-%x", unsigned(n.Set.Lo(i)), unsigned(n.Set.Hi(i)));
        }
        out += buf;
      }
      return out + "}";
    case OpConcat:
      out = "cat";
      break;
    case OpAlt:
      out = "alt";
      break;
    case OpCapture:
      out = "cap" + std::to_string(n.Index);
      break;
    case OpRepeat:
      std::snprintf(buf, sizeof buf, "rep{%lld,%lld,%s,%lld-%lld}", (long long)n.Min,
                    (long long)n.Max, n.Greedy ? "g" : "l", (long long)n.CapLo, (long long)n.CapHi);
      out = buf;
      break;
    case OpLook:
      out = std::string(n.Behind ? "behind" : "ahead") + (n.Negate ? "!" : "=");
      break;
    case OpBackref:
      out = "ref[";
      for (std::size_t i = 0; i < n.Refs.size(); i++)
        out += (i ? "," : "") + std::to_string(n.Refs[i]);
      return out + "]" + (n.Icase ? "i" : "");
    case OpLineStart:
      return n.Multiline ? "^m" : "^";
    case OpLineEnd:
      return n.Multiline ? "$m" : "$";
    case OpWordBoundary:
      return n.Icase ? "\\bi" : "\\b";
    case OpNotWordBoundary:
      return n.Icase ? "\\Bi" : "\\B";
  }
  out += "(";
  for (std::size_t i = 0; i < n.Subs.size(); i++) out += (i ? " " : "") + Dump(*n.Subs[i]);
  return out + ")";
}

}  // namespace testing

namespace {

using testing::Dump;
using testing::F;
using testing::ParseError;
using testing::U;

TEST(Set, Algebra) {
  EXPECT_EQ(Set({5, 9, 1, 6}).Normalize(), Set({1, 9}));
  EXPECT_EQ(Set({1, 3, 4, 6}).Normalize(), Set({1, 6}));
  EXPECT_EQ(Set({7, 7}).Normalize(), Set({7, 7}));
  EXPECT_EQ(Set().Complement(), Set({0, 0x10FFFF}));
  EXPECT_TRUE(Set({0, 0x10FFFF}).Complement().Empty());
  EXPECT_EQ(Set({0x41, 0x5A}).ComplementIn(0xFFFF), Set({0, 0x40, 0x5B, 0xFFFF}));
  EXPECT_EQ(Set({1, 5}).Subtract(Set()), Set({1, 5}));
  EXPECT_EQ(Set({1, 10, 20, 30}).Subtract(Set({5, 25})), Set({1, 4, 26, 30}));
  EXPECT_TRUE(Set({1, 2}).Intersect(Set({4, 5})).Empty());
  EXPECT_EQ(Set({1, 10, 20, 30}).Intersect(Set({5, 25})), Set({5, 10, 20, 25}));
  EXPECT_EQ(Set({1, 2}).Union(Set({3, 4, 9, 9})), Set({1, 4, 9, 9}));
  EXPECT_FALSE(Set().Has(0));
  EXPECT_TRUE(Set({1, 2, 8, 9}).Has(9));
  EXPECT_FALSE(Set({1, 2, 8, 9}).Has(5));
  EXPECT_EQ(Set({0x61, 0x62}).Single(), std::make_pair(0, false));
  EXPECT_EQ(Set({0x61, 0x61}).Single(), std::make_pair(0x61, true));
}

TEST(Unicode, Properties) {
  EXPECT_EQ(DecodeRanges(std::string_view("\x00\x1F\x5F\x20", 4)), Set({0, 0x1F, 0x7F, 0x9F}));
  auto l = GeneralCategorySet("L");
  ASSERT_TRUE(l.second);
  EXPECT_EQ(GeneralCategorySet("Letter").first, l.first);
  EXPECT_FALSE(GeneralCategorySet("letter").second);
  EXPECT_TRUE(GeneralCategorySet("digit").second);
  EXPECT_FALSE(ScriptSet("Grek", false).first.Has(0x342));
  EXPECT_TRUE(ScriptSet("Grek", true).first.Has(0x342));
  EXPECT_TRUE(ScriptSet("Greek", true).first.Has(0x342));
  EXPECT_TRUE(ScriptSet("Zyyy", false).first.Has(0xB7));
  EXPECT_FALSE(ScriptSet("Zyyy", true).first.Has(0xB7));
  EXPECT_TRUE(ScriptSet("Beria_Erfe", false).second);
  EXPECT_TRUE(ScriptSet("Qaac", false).second);
  EXPECT_TRUE(ScriptSet("Hrkt", false).first.Empty());
  auto assigned = BinaryPropertySet("Assigned").first;
  EXPECT_FALSE(assigned.Has(0x378));
  EXPECT_TRUE(assigned.Has(0x41));
  EXPECT_EQ(BinaryPropertySet("Any").first, Set({0, 0x10FFFF}));
  EXPECT_EQ(BinaryPropertySet("ASCII").first, Set({0, 0x7F}));
  EXPECT_EQ(BinaryPropertySet("space").first, BinaryPropertySet("White_Space").first);
  EXPECT_TRUE(BinaryPropertySet("Alpha").second);
  EXPECT_FALSE(BinaryPropertySet("Composition_Exclusion").second);
  auto [basic, ok] = StringPropertySet("Basic_Emoji");
  ASSERT_TRUE(ok);
  EXPECT_TRUE(basic->chars.Has(0x231A));
  std::vector<std::int32_t> copyright{0xA9, 0xFE0F};
  EXPECT_TRUE(std::binary_search(basic->seqs.begin(), basic->seqs.end(), copyright));
  auto [all, ok2] = StringPropertySet("RGI_Emoji");
  ASSERT_TRUE(ok2);
  EXPECT_GT(all->seqs.size(), basic->seqs.size());
  EXPECT_TRUE(IsIDStart(0xAA));
  EXPECT_FALSE(IsIDStart('0'));
  EXPECT_FALSE(IsIDStart('$'));
  EXPECT_FALSE(IsIDStart(0x200C));
  EXPECT_TRUE(IsIDContinue('0'));
  EXPECT_TRUE(IsIDContinue(0x300));
  EXPECT_TRUE(IsIDContinue(0x200C));
  EXPECT_FALSE(IsIDContinue('$'));
  EXPECT_FALSE(IsIDStart(-1));
  EXPECT_FALSE(IsIDContinue(0x110000));
}

TEST(Unicode, CaseMaps) {
  const CaseMap& f = SimpleFolding();
  const CaseMap& n = CanonNonUnicode();
  EXPECT_EQ(f.from.size(), 1512u);
  EXPECT_EQ(n.from.size(), 1169u);
  EXPECT_EQ(f.Canonicalize(0x1E9E), 0xDF);
  EXPECT_EQ(f.Canonicalize(0x212A), 'k');
  EXPECT_EQ(n.Canonicalize(0xB5), 0x39C);
  EXPECT_EQ(n.Canonicalize(0xFF), 0x178);
  for (std::int32_t c : {0x17F, 0xDF, 0x131}) EXPECT_EQ(n.Canonicalize(c), c);
  EXPECT_EQ(f.Closure(Set({'s', 's'})), Set({'S', 'S', 's', 's', 0x17F, 0x17F}));
  EXPECT_EQ(n.Closure(Set({'s', 's'})), Set({'S', 'S', 's', 's'}));
  EXPECT_EQ(f.Closure(Set({'1', '2'})), Set({'1', '2'}));
  EXPECT_EQ(f.Closure(Set({0xB5, 0xB5})), Set({0xB5, 0xB5, 0x39C, 0x39C, 0x3BC, 0x3BC}));
  EXPECT_EQ(n.Closure(Set({0x1C4, 0x1C4})), Set({0x1C4, 0x1C6}));
  EXPECT_EQ(f.SimpleFoldSet(Set({'A', 'Z'})), Set({'a', 'z'}));
  EXPECT_EQ(f.SimpleFoldSet(Set({0x17F, 0x17F})), Set({'s', 's'}));
}

std::string tree(std::string_view pattern, std::string_view flags = "") {
  auto r = Parse(U(pattern), F(flags));
  if (!r) return "error: " + r.error().message();
  return Dump(*r->Root);
}

TEST(Parse, Trees) {
  struct {
    const char* pattern;
    const char* flags;
    const char* want;
  } cases[] = {
      {"", "", "empty"},
      {"a|", "", "alt(set{61} empty)"},
      {"()", "", "cap1(empty)"},
      {"a(b|c)*?", "", "cat(set{61} rep{0,-1,l,1-2}(cap1(alt(set{62} set{63}))))"},
      {"a{99999999999}", "", "rep{2147483647,2147483647,g,1-1}(set{61})"},
      {"a{,5}", "", "cat(set{61} set{7b} set{2c} set{35} set{7d})"},
      {"(?=a)*", "", "rep{0,-1,g,1-1}(ahead=(set{61}))"},
      {"(a)\\1\\2", "", "cat(cap1(set{61}) ref[1] set{2})"},
      {"(a)\\8", "", "cat(cap1(set{61}) set{38})"},
      {"(a)\\10", "", "cat(cap1(set{61}) set{8})"},
      {"\\400", "", "cat(set{20} set{30})"},
      {"\\k<a>", "", "cat(set{6b} set{3c} set{61} set{3e})"},
      {"\\k<a>(?<a>x)", "", "cat(ref[1] cap1(set{78}))"},
      {"(?<a>x)|(?<a>y)\\k<a>", "", "alt(cap1(set{78}) cat(cap2(set{79}) ref[1,2]))"},
      {"(?i:a)b", "", "cat(set{41,61} set{62})"},
      {"(?i:a(?-i:b))\\b", "", "cat(cat(set{41,61} set{62}) \\b)"},
      {"(?m:^)$", "", "cat(^m $)"},
      {"[\\d-z]", "", "set{2d,30-39,7a}"},
      {"[^a]", "i", "set{0-40,42-60,62-ffff}"},
      {"\\W", "ui", "set{0-2f,3a-40,5b-5e,60,7b-17e,180-2129,212b-10ffff}"},
      {".", "", "set{0-9,b-c,e-2027,202a-ffff}"},
      {".", "s", "set{0-ffff}"},
      {".", "u", "set{0-9,b-c,e-2027,202a-10ffff}"},
      {"\\c1", "", "cat(set{5c} set{63} set{31})"},
      {"[\\c1]", "", "set{11}"},
      {"[\\c]", "", "set{5c,63}"},
      {"\\u{1F600}", "u", "set{1f600}"},
      {"\\uD83D\\uDE00", "u", "set{1f600}"},
      {"\\uD83D\\uDE00", "", "cat(set{d83d} set{de00})"},
      {"\\uD83D", "u", "set{d83d}"},
      {"\xF0\x9F\x98\x80", "u", "set{1f600}"},
      {"k", "iu", "set{4b,6b,212a}"},
      {"k", "i", "set{4b,6b}"},
      {"\xC3\x9F", "i", "set{df}"},
      {"\\b\\B", "i", "cat(\\bi \\Bi)"},
      {"[a-z&&[aeiou]]", "", "cat(set{26,5b,61-7a} set{5d})"},
      {"[[a-z]&&[aeiou]]", "v", "set{61,65,69,6f,75}"},
      {"[\\w--\\d]", "v", "set{41-5a,5f,61-7a}"},
      {"[a&&b]", "v", "set{}"},
      {"[\\q{abc|d|}]", "v", "alt(cat(set{61} set{62} set{63}) set{64} empty)"},
      {"[\\q{}]", "v", "empty"},
      {"[\\q{AB}]", "vi", "cat(set{41,61} set{42,62})"},
      {"[^A]", "vi", "set{0-40,42-60,62-10ffff}"},
      {"[\\(\\-]", "v", "set{28,2d}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("/") + c.pattern + "/" + c.flags);
    EXPECT_EQ(tree(c.pattern, c.flags), c.want);
  }
  auto r = Parse(U("(?<a>x)|(?<a>y)(z)"), F(""));
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->DupNames);
  EXPECT_TRUE(r->HasNames);
  EXPECT_EQ(r->Names, (std::vector<std::string>{"", "a", "a", ""}));
}

TEST(Parse, Errors) {
  struct {
    const char* pattern;
    const char* flags;
    const char* want;
  } cases[] = {
      {")", "", "Unmatched ')'"},
      {"(a", "", "Unterminated group"},
      {"(?", "", "Invalid group"},
      {"(?ims)", "", "Invalid group"},
      {"(?u:a)", "", "Invalid group"},
      {"(?-:a)", "", "Invalid flag group"},
      {"(?ii:a)", "", "Repeated flag in flag group"},
      {"(?i-i:a)", "", "Repeated flag in flag group"},
      {"(?i-m-s:a)", "", "Multiple dashes in flag group"},
      {"(?<1a>x)", "", "Invalid capture group name"},
      {"(?<>x)", "", "Invalid capture group name"},
      {"(?<a>x)(?<a>y)", "", "Duplicate capture group name"},
      {"(?<a>(?<a>x))", "", "Duplicate capture group name"},
      {"(?:(?<a>x)|y)(?:(?<a>z)|w)", "", "Duplicate capture group name"},
      {"\\k<a>(?<b>x)", "", "Invalid named capture referenced"},
      {"\\k", "u", "Invalid named reference"},
      {"\\k<a", "u", "Invalid named reference"},
      {"(?<a>.)\\k", "", "Invalid named reference"},
      {"a{2,1}", "", "numbers out of order in {} quantifier"},
      {"a{2,1}", "u", "numbers out of order in {} quantifier"},
      {"a{,5}", "u", "Incomplete quantifier"},
      {"{1}", "", "Nothing to repeat"},
      {"{1}", "u", "Lone quantifier brackets"},
      {"}", "u", "Lone quantifier brackets"},
      {"]", "u", "Lone quantifier brackets"},
      {"(?=a)*", "u", "Nothing to repeat"},
      {"(?<=a)?", "", "Nothing to repeat"},
      {"^*", "", "Nothing to repeat"},
      {"a**", "", "Nothing to repeat"},
      {"a{1}?{2}", "", "Nothing to repeat"},
      {"\\", "", "\\ at end of pattern"},
      {"[\\", "", "\\ at end of pattern"},
      {"(a)\\2", "u", "Invalid escape"},
      {"\\a", "u", "Invalid escape"},
      {"\\-", "u", "Invalid escape"},
      {"\\00", "u", "Invalid decimal escape"},
      {"\\c1", "u", "Invalid unicode escape"},
      {"[\\c1]", "u", "Invalid unicode escape"},
      {"\\u{110000}", "u", "Invalid Unicode escape"},
      {"\\u12", "u", "Invalid Unicode escape"},
      {"\\x1", "u", "Invalid escape"},
      {"[a", "", "Unterminated character class"},
      {"[z-a]", "", "Range out of order in character class"},
      {"[\\d-z]", "u", "Invalid character class"},
      {"(?<a>.)[\\k]", "", "Invalid escape"},
      {"\\p{letter}", "u", "Invalid property name"},
      {"\\p{Script=Latin=x}", "u", "Invalid property name"},
      {"\\p{L", "u", "Invalid property name"},
      {"\\p{RGI_Emoji}", "u", "Invalid property name"},
      {"\\P{RGI_Emoji}", "v", "Invalid property name"},
      {"[^\\p{RGI_Emoji}]", "v", "Negated character class may contain strings"},
      {"[^\\q{ab}]", "v", "Negated character class may contain strings"},
      {"[^[\\q{ab}--\\q{ab}]]", "v", "Negated character class may contain strings"},
      {"[a-z&&[aeiou]]", "v", "Invalid set operation in character class"},
      {"[a&&&b]", "v", "Invalid set operation in character class"},
      {"[a--b&&c]", "v", "Invalid set operation in character class"},
      {"[ab&&c]", "v", "Invalid set operation in character class"},
      {"[!!]", "v", "Invalid set operation in character class"},
      {"[(]", "v", "Invalid character in character class"},
      {"[a-]", "v", "Invalid character in character class"},
      {"[\\q{a", "v", "Invalid escape"},
      {"[a", "v", "Unterminated character class"},
  };
  Checker checker;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("/") + c.pattern + "/" + c.flags);
    EXPECT_EQ(ParseError(c.pattern, c.flags), c.want);
    auto st = checker.Check(U(c.pattern), F(c.flags));
    EXPECT_EQ(st ? "" : st.error().message(), c.want);
  }
  for (const char* ok : {"[^\\q{a}]", "\\p{RGI_Emoji}", "[\\p{RGI_Emoji}--\\q{x}]", "[a&&b]"}) {
    EXPECT_EQ(ParseError(ok, "v"), "") << ok;
    EXPECT_TRUE(checker.Check(U(ok), F("v"))) << ok;
  }
}

TEST(Parse, Nesting) {
  for (const char* flags : {"", "v"}) {
    std::string open = std::string_view(flags) == "v" ? "[" : "(";
    std::string close = std::string_view(flags) == "v" ? "]" : ")";
    std::string ok, bad;
    for (int i = 0; i < 1000; i++) ok = open + ok + close;
    bad = open + ok + close;
    EXPECT_EQ(ParseError(ok, flags), "");
    EXPECT_EQ(ParseError(bad, flags), "Regular expression too deeply nested");
    Checker c;
    EXPECT_TRUE(c.Check(U(ok), F(flags)));
    EXPECT_FALSE(c.Check(U(bad), F(flags)));
  }
}

}  // namespace
}  // namespace zolt::regexp
