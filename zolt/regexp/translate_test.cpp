#include <gtest/gtest.h>

#include "zolt/regexp/bt.h"
#include "zolt/regexp/regexp_testing.h"
#include "zolt/regexp/translate.h"

namespace zolt::regexp {
namespace {

using testing::F;
using testing::U;

TEST(RegexpFlags, ParseAndPrint) {
  struct row {
    const char* in;
    bool ok;
    const char* out;
  };
  for (const row& r : {row{"gimsuy", true, "gimsuy"}, row{"yvgd", true, "dgvy"}, row{"", true, ""},
                       row{"v", true, "v"}, row{"gg", false, ""}, row{"x", false, ""},
                       row{"uv", false, ""}, row{"g\xc3\xa9", false, ""}}) {
    auto [f, ok] = parseRegExpFlags(r.in);
    EXPECT_EQ(ok, r.ok) << r.in;
    if (ok) {
      EXPECT_EQ(f.String(), r.out) << r.in;
    }
  }
  auto [v, ok] = parseRegExpFlags("v");
  EXPECT_TRUE(v.unicode && v.unicodeSets);
  auto [all, ok2] = parseRegExpFlags("dgimsvy");
  EXPECT_EQ(all.Pack(), 0x0101010101010101u);
  EXPECT_EQ(regexpFlags::Unpack(all.Pack()).String(), "dgimsvy");
  EXPECT_EQ(regexpFlags{.sticky = true}.Pack(), std::uint64_t(1) << 40);
}

std::string emitted(std::string_view pattern, std::string_view flags) {
  auto ast = Parse(U(pattern), F(flags));
  if (!ast) return "parse error: " + ast.error().message();
  auto tr = emitRE2(*ast, F(flags).unicode, U(pattern).size());
  if (!tr) return "error: " + tr.error().message();
  return tr->body;
}

TEST(RegexpTranslate, Texts) {
  struct row {
    const char* pattern;
    const char* flags;
    const char* want;
  };
  for (const row& r : {
           row{".", "", "[^\\x{a}\\x{d}\\x{2028}\\x{2029}]"},
           row{".", "u", "[^\\x{a}\\x{d}\\x{2028}\\x{2029}]"},
           row{".", "s", "[\\x00-\\x{10ffff}]"},
           row{"[]", "", "[^\\x00-\\x{10ffff}]"},
           row{"[^]", "", "[\\x00-\\x{10ffff}]"},
           row{"a|b", "", "a|b"},
           row{"x(?:a|b)", "", "x(?:a|b)"},
           row{"(a|b)", "", "(a|b)"},
           row{"(?<n>a)", "", "(a)"},
           row{"(?:ab)*?", "", "(?:ab)*?"},
           row{"a{2,}", "", "a{2,}"},
           row{"a{3}", "", "a{3}"},
           row{"a{1,1}", "", "a{1}"},
           row{"a{0,1000}", "", "a{0,1000}"},
           row{"a+?b?", "", "a+?b?"},
           row{"\\uD83D", "u", "\\x{f003d}"},
           row{"[A-Za-z]", "", "[A-Za-z]"},
           row{"[ab]", "", "[ab]"},
           row{"[a-c]", "", "[a-c]"},
           row{"^a$", "m", "(?m:^)a(?m:$)"},
           row{"^a$", "", "\\Aa\\z"},
           row{"\\bx\\B", "", "\\bx\\B"},
           row{"a", "i", "[Aa]"},
           row{"k|\\2", "i", "(?:K|k)|\\x{2}"},
           row{"[\\uD800-\\uDFFF]", "u", "[\\x{f0000}-\\x{f07ff}]"},
           row{"\\u{F0000}", "u", "[^\\x00-\\x{10ffff}]"},
           row{"a(?=b)", "", "error: regular expression feature lookahead is not supported yet"},
           row{"(?<!b)", "", "error: regular expression feature lookbehind is not supported yet"},
           row{"(a)\\1", "", "error: regular expression feature backreferences is not supported yet"},
           row{"(?<n>a)\\k<n>", "",
               "error: regular expression feature named backreferences is not supported yet"},
           row{"a{1001}", "", "error: regular expression feature repeat count above 1000 is not "
                              "supported yet"},
       }) {
    EXPECT_EQ(emitted(r.pattern, r.flags), r.want) << r.pattern << "/" << r.flags;
  }
}

TEST(RegexpTranslate, RecordAndMarks) {
  auto rec = [](std::string_view p, std::string_view f) {
    auto ast = Parse(U(p), F(f));
    return compileRE2(*ast, F(f).unicode, U(p).size());
  };
  auto m = rec("^a$", "m");
  ASSERT_TRUE(m);
  EXPECT_TRUE(m->tr.leftContext);
  EXPECT_TRUE(m->btCR);
  auto z = rec("a$", "");
  EXPECT_FALSE(z->tr.leftContext);
  EXPECT_FALSE(z->tr.minLen0);
  EXPECT_TRUE(rec("a*", "")->tr.minLen0);
  auto w = rec("\\bk", "iu");
  EXPECT_TRUE(w->btFoldWord);
  EXPECT_FALSE(rec("\\bk", "i")->btFoldWord);
  auto n = rec("(?<x>a)|(?<x>b)", "");
  EXPECT_TRUE(n->tr.hasNames && n->tr.dupNames);
  EXPECT_EQ(n->tr.names.size(), 3u);
  // Longer than 900 bytes of translation: left to the native matchers.
  std::string big;
  for (int i = 0; i < 200; i++) big += "\\u00e9";
  EXPECT_FALSE(rec(big, ""));
  // Nested counts the matcher refuses fall back too.
  EXPECT_FALSE(rec("(?:(?:a{1000}){1000}){1000}", ""));
}

// A subject written in UTF-8 where \uXXXX is one code unit, lone surrogates included.
std::u16string trSubject(std::string_view s) {
  std::u16string out;
  for (std::size_t i = 0; i < s.size();) {
    if (s.substr(i, 2) == "\\u") {
      out.push_back(char16_t(std::stoi(std::string(s.substr(i + 2, 4)), nullptr, 16)));
      i += 6;
      continue;
    }
    std::size_t j = s.find("\\u", i);
    if (j == std::string_view::npos) j = s.size();
    out += U(s.substr(i, j - i));
    i = j;
  }
  return out;
}

TEST(RegexpTranslate, MatchesOnConvertedSubjects) {
  struct row {
    const char* pattern;
    const char* flags;
    const char* subject;
    int start;
    bool sticky;
    const char* want;  // slots, "none", or "divert"
  };
  for (const row& r : {
           row{"\\uD83D", "u", "\\uD83D\\uDE00x\\uD83D", 0, false, "3,4"},
           row{"\\uD83D", "", "\\uD83D\\uDE00", 0, false, "0,1"},
           row{".", "u", "\\uD83D\\uDE00", 0, false, "0,2"},
           row{".", "", "\\uD83D\\uDE00", 0, false, "0,1"},
           row{"(é+)(x)?", "", "aééb", 0, false, "1,3,1,3,-1,-1"},
           row{"^b", "m", "a\nb", 1, false, "2,3"},
           row{"\\bb", "", "ab b", 1, false, "3,4"},
           row{"a", "y", "ba", 0, true, "none"},
           row{"a", "y", "ba", 1, true, "1,2"},
           row{"^a", "m", "x\ra", 0, false, "divert"},
           row{"^a", "m", "x\na", 0, false, "2,3"},
           row{"\\bk", "iu", "\u017Fk", 0, false, "divert"},
           row{"\\B", "", "dß", 1, false, "divert"},
           row{"\\B", "", "ab", 0, false, "1,1"},
           row{"k|\\2", "i", "\u212A", 0, false, "none"},
           row{"s|\\2", "i", "\u017F", 0, false, "none"},
           row{"x", "u", "\U000F0000x", 0, false, "divert"},
           row{"\\uDB80\\uDC00", "", "\U000F0000", 0, false, "0,2"},
       }) {
    auto ast = Parse(U(r.pattern), F(r.flags));
    ASSERT_TRUE(ast) << r.pattern;
    bool unicode = F(r.flags).unicode;
    auto prog = compileRE2(*ast, unicode, U(r.pattern).size());
    ASSERT_TRUE(prog) << r.pattern;
    std::u16string units = trSubject(r.subject);
    btInput in = newBTInput(std::u16string_view(units), unicode);
    re2Subject subj = convertSubject(in, unicode);
    std::string got;
    if (diverts(*prog, subj)) {
      got = "divert";
    } else {
      MatchResult m = execRE2(*prog, subj, r.start, r.sticky);
      got = m.status == Status::kMatch ? "" : "none";
      for (std::size_t i = 0; i < m.slots.size(); i++) {
        got += (i ? "," : "") + std::to_string(m.slots[i]);
      }
      // The backtracker agrees wherever the translation answers.
      MatchResult bt = exec(compileBT(*ast, unicode), in, r.start, r.sticky, nullptr);
      EXPECT_EQ(bt.slots, m.slots) << r.pattern;
    }
    EXPECT_EQ(got, r.want) << r.pattern << "/" << r.flags << " on " << r.subject;
  }
}

TEST(RegexpTranslate, SubjectIndexMaps) {
  std::u16string units = trSubject("a\\uD83D\\uDE00\\uDC00é");
  re2Subject u = convertSubject(newBTInput(std::u16string_view(units), true), true);
  EXPECT_EQ(u.text, "a\xF0\x9F\x98\x80\xF3\xB0\x90\x80\xC3\xA9");
  EXPECT_EQ(u.unitToByte, (std::vector<std::int32_t>{0, 1, 1, 5, 9, 11}));
  EXPECT_EQ(u.toUnit(5), 3);
  EXPECT_EQ(u.toUnit(11), 5);
  EXPECT_FALSE(u.private_);
  re2Subject plain = convertSubject(newBTInput(std::u16string_view(units), false), false);
  EXPECT_EQ(plain.text.size(), 1u + 4 * 3 + 2);
  re2Subject ascii = convertSubject(newBTInput(std::u16string_view(u"ab"), false), false);
  EXPECT_TRUE(ascii.ascii);
  EXPECT_EQ(ascii.text, "ab");
}

}  // namespace
}  // namespace zolt::regexp
