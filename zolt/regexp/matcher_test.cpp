#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>

#include "zolt/regexp/bt.h"
#include "zolt/regexp/nat.h"
#include "zolt/regexp/regexp_testing.h"

namespace zolt::regexp {
namespace {

using testing::F;
using testing::U;

// UTF-8 text where \uXXXX stands for one code unit (lone surrogates included).
std::u16string subjectUnits(std::string_view s) {
  std::u16string out;
  for (std::size_t i = 0; i < s.size();) {
    if (s.substr(i, 2) == "\\u" && i + 6 <= s.size()) {
      out.push_back(char16_t(std::stoi(std::string(s.substr(i + 2, 4)), nullptr, 16)));
      i += 6;
      continue;
    }
    std::size_t j = i;
    while (j < s.size() && s.substr(j, 2) != "\\u") j++;
    out += U(s.substr(i, j - i));
    i = j;
  }
  return out;
}

std::string slotsText(Status st, const std::vector<std::int32_t>& slots) {
  switch (st) {
    case Status::kNone:
      return "none";
    case Status::kStackOverflow:
      return "overflow";
    case Status::kInterrupted:
      return "interrupted";
    case Status::kMatch:
      break;
  }
  std::string out;
  for (std::size_t i = 0; i < slots.size(); i++) out += (i ? "," : "") + std::to_string(slots[i]);
  return out;
}

struct matcherRun {
  std::string bt, nat, pike;
  bool exact = false;
};

matcherRun runAll(std::string_view pattern, std::string_view flags, std::string_view subject,
                  std::int32_t start = 0, bool sticky = false) {
  matcherRun r;
  auto ast = Parse(U(pattern), F(flags));
  if (!ast) {
    r.bt = "error: " + ast.error().message();
    return r;
  }
  bool unicode = F(flags).unicode;
  std::u16string units = subjectUnits(subject);
  btInput in = newBTInput(units, unicode);
  btProg prog = compileBT(*ast, unicode);
  MatchResult m = exec(prog, in, start, sticky, nullptr);
  r.bt = slotsText(m.status, m.slots);
  r.exact = reExact(*ast->Root);
  if (!r.exact) return r;
  if (auto np = compileNat(*ast, unicode)) {
    natMachine mach;
    std::vector<std::int32_t> list;
    Status st = exec(*np, mach, in, start, sticky, true, list, nullptr);
    r.nat = slotsText(st, list);
    for (std::uint64_t w : mach.visited) EXPECT_EQ(w, 0u) << "visited bits left set";
    // A one-byte subject is read through its own scans (the first unit, a pair of units).
    if (std::all_of(units.begin(), units.end(), [](char16_t u) { return u < 0x80; })) {
      const std::string bytes(units.begin(), units.end());
      list.clear();
      st = exec(*np, mach, newBTInput(std::string_view(bytes), unicode), start, sticky, true, list,
                nullptr);
      EXPECT_EQ(slotsText(st, list), r.nat) << "NFA on the one-byte subject";
    }
  }
  if (auto pp = compilePike(*ast, unicode)) {
    std::vector<std::int32_t> list;
    Status st = execPike(*pp, in, start, sticky, true, list, nullptr);
    r.pike = slotsText(st, list);
  }
  return r;
}

struct matchCase {
  const char* pattern;
  const char* flags;
  const char* subject;
  const char* want;
  std::int32_t start = 0;
  bool sticky = false;
};

void checkCases(std::span<const matchCase> cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("/") + c.pattern + "/" + c.flags + " on \"" + c.subject + "\"");
    matcherRun r = runAll(c.pattern, c.flags, c.subject, c.start, c.sticky);
    EXPECT_EQ(r.bt, c.want);
    // Programs too large for a linear matcher are not compiled (empty text).
    if (r.exact && !r.nat.empty()) {
      EXPECT_EQ(r.nat, c.want) << "NFA";
    }
    if (r.exact && !r.pike.empty()) {
      EXPECT_EQ(r.pike, c.want) << "thread list";
    }
  }
}

TEST(Match, Semantics) {
  const matchCase cases[] = {
      {"a*", "", "aaa", "0,3"},
      {"a*?", "", "aaa", "0,0"},
      {"a+?b", "", "aaab", "0,4"},
      {"a|ab", "", "ab", "0,1"},
      {"(a|ab)(c|bcd)(d*)", "", "abcd", "0,4,0,1,1,4,4,4"},
      {"(a)|b", "", "b", "0,1,-1,-1"},
      {"(?:(a)|b)+", "", "ab", "0,2,-1,-1"},
      {"(a|b)*c", "", "abac", "0,4,2,3"},
      {"(?=(a))a", "", "a", "0,1,0,1"},
      {"(?!(a))b", "", "b", "0,1,-1,-1"},
      {"(?<=\\1(a))b", "", "aab", "2,3,1,2"},
      {"(?<=(\\d+)(\\d+))$", "", "1053", "4,4,0,1,1,4"},
      {"(?<!a)b", "", "abxb", "3,4"},
      {"\\1(a)", "", "a", "0,1,0,1"},
      {"(a)\\1", "i", "aA", "0,2,0,1"},
      {"(a)\\1", "i", "Aa", "0,2,0,1"},
      {"(\\u017F)\\1", "i", "\\u017Fs", "none"},
      {"(\\u017F)\\1", "iu", "\\u017Fs", "0,2,0,1"},
      {"\\uD83D", "u", "\\uD83D\\uDE00", "none"},
      {"\\uD83D", "", "\\uD83D\\uDE00", "0,1"},
      {"\\uDE00", "u", "\\uD83D\\uDE00", "none"},
      {"(\\uD83D)\\1", "u", "\\uD83D\\uD83D\\uDE00", "none"},
      {"(\\uD83D)\\1", "", "\\uD83D\\uD83D\\uDE00", "0,2,0,1"},
      {".", "u", "\\uD83D\\uDE00", "0,2"},
      {"..", "", "\\uD83D\\uDE00", "0,2"},
      {"^.$", "u", "\\uD83D\\uDE00", "0,2"},
      {"^.$", "", "\\uD83D\\uDE00", "none"},
      {"x", "u", "\\uD83D\\uDE00x", "2,3"},
      {".+", "u", "a\\uD83D", "0,2"},
      {"^b", "m", "a\rb", "2,3"},
      {"^b", "m", "a\\u2028b", "2,3"},
      {"$", "", "a\nb", "3,3"},
      {"a$", "m", "a\nb", "0,1"},
      {"\\B", "", "", "0,0"},
      {"\\b", "", "", "none"},
      {"\\bk\\b", "iu", "\\u212A", "0,1"},
      {"\\w", "iu", "\\u017F", "0,1"},
      {"(?:a?)*?b", "", "aab", "0,3"},
      {"(?:a|)*b", "", "aab", "0,3"},
      {"(a?)*", "", "aa", "0,2,1,2"},
      {"(?:(a)|b)*", "", "ab", "0,2,-1,-1"},
      {"(z)((a+)?(b+)?(c))*", "", "zaacbbbcac", "0,10,0,1,8,10,8,9,-1,-1,9,10"},
      {"(a*)+", "", "b", "0,0,0,0"},
      {"(a*)*", "", "b", "0,0,-1,-1"},
      {"(?:){3,5}x", "", "x", "0,1"},
      {"a{0}", "", "bbb", "0,0"},
      {"a{2,3}", "", "aaaa", "0,3"},
      {"a{2,3}?", "", "aaaa", "0,2"},
      {"(?:ab){2,4}", "", "abababababab", "0,8"},
      {"(?:ab){2,4}?", "", "abababab", "0,4"},
      {"x*y+$", "", "xxxyyy", "0,6"},
      {"[]a", "", "aaa", "none"},
      {"[^]", "", "\n", "0,1"},
      {"b", "", "ab", "1,2", 1, true},
      {"a", "", "ab", "none", 1, true},
      {"b", "", "ab", "none", 0, true},
      {"a|b", "", "cab", "1,2"},
      {"(?i:a)B", "", "Ab", "none"},
      {"(?i:a)B", "", "AB", "0,2"},
      {"[\\q{abc|a}]", "v", "abc", "0,3"},
      {"[\\q{AB}]", "vi", "aB", "0,2"},
      {"\\p{RGI_Emoji}", "v", "\\uD83D\\uDC4D\\uD83C\\uDFFD", "0,4"},
      {"(?<a>x)|(?<a>y)\\k<a>", "", "yy", "0,2,-1,-1,0,1"},
      {"\\k<a>(?<a>b)", "", "b", "0,1,0,1"},
      {"(?<=ab)c", "", "abc", "2,3"},
      {"(?<=a(?:b|bc))d", "", "abcd", "3,4"},
      {"(?<=\\uD83D)\\uDE00", "u", "\\uD83D\\uDE00", "none"},
      {"(?<=.)x", "u", "\\uD83D\\uDE00x", "2,3"},
      {"(?<=^\\u{1F600}*)x", "u", "\\uD83D\\uDE00\\uD83D\\uDE00x", "4,5"},
      {"(?=a*?b)", "", "aab", "0,0"},
      {"x?^a", "m", "x\na", "2,3"},
  };
  checkCases(cases);
}

TEST(Match, FirstUnitScans) {
  // Unanchored searches skip to where a match can begin: to the first unit (one byte searched
  // directly), or, when every alternative begins with two one-character steps, to a pair of
  // units; near misses, the last units and folded cases must still be found.
  const matchCase cases[] = {
      {"agggtaaa|tttaccct", "i", "xxagggtaatTTaCcCtagg", "9,17"},
      {"[cgt]gggtaaa|tttaccc[acg]", "i", "agggtaaacgggtaaa", "8,16"},
      {"(a)b|c(d)", "", "aacccd", "4,6,-1,-1,5,6"},
      {"ab|cd", "", "xxxa", "none"},
      {"ab|cd", "", "xxcd", "2,4"},
      {"ab|cd", "", "abx", "0,2"},
      {"ab|c", "", "xcab", "1,2"},
      {"(?:ab)+|x(y)z", "", "aaxyzab", "2,5,3,4"},
      {"ab|cd", "", "xxab", "2,4", 1},
      {"q\\d+", "", "aqbq12", "3,6"},
      {"q\\d+", "", "aqbq", "none"},
      {"k[a-z]", "i", "xK1kA", "3,5"},
  };
  checkCases(cases);
}

TEST(Match, ProgramShapes) {
  auto parse = [](std::string_view p, std::string_view f = "") {
    auto r = Parse(U(p), F(f));
    EXPECT_TRUE(r) << p;
    return std::move(*r);
  };
  btProg a0 = compileBT(parse("a{0}"), false);
  ASSERT_EQ(a0.insts.size(), 1u);
  EXPECT_EQ(a0.insts[0].op, btMatch);
  EXPECT_EQ(compileBT(parse("\\u{1F600}", "u"), true).insts[0].op, btClass);
  EXPECT_EQ(compileBT(parse("\\uD83D", "u"), true).insts[0].op, btClass);
  EXPECT_EQ(compileBT(parse("\\uD83D"), false).insts[0].op, btUnit);
  btProg lb = compileBT(parse("(?<=ab)c"), false);
  EXPECT_EQ(lb.insts[1].op, btUnit);
  EXPECT_EQ(lb.insts[1].a, 'b');
  EXPECT_TRUE(lb.insts[1].back);
  EXPECT_EQ(lb.insts[2].a, 'a');
  EXPECT_FALSE(lb.insts[4].back);
  btProg loop = compileBT(parse("(a|b)*"), false);
  EXPECT_EQ(loop.insts[2].op, btLoopEnter);
  EXPECT_EQ(loop.insts[2].b, 2);
  EXPECT_EQ(loop.insts[2].c, 4);
  EXPECT_NE(compileBT(parse("(?:a|b)*"), false).insts[2].op, btLoopEnter);
  EXPECT_EQ(compileBT(parse("(?:)*"), false).nregs, 2);
  EXPECT_EQ(compileBT(parse("(a?)*"), false).nregs, 2);
  btProg opt = compileBT(parse("a?"), false);
  EXPECT_EQ(opt.insts[0].op, btStar);
  EXPECT_EQ(compileBT(parse("[a-z]{2,5}?"), false).insts[0].op, btLazyStar);
  EXPECT_EQ(compileBT(parse("(?:ab)?"), false).insts[0].op, btSplit);
  EXPECT_EQ(compileBT(parse("(?:a?)?"), false).nregs, 2);
  EXPECT_TRUE(compileBT(parse("^a"), false).anchored);
  EXPECT_TRUE(compileBT(parse("^(a)"), false).anchored);
  EXPECT_FALSE(compileBT(parse("^a|b"), false).anchored);
  EXPECT_FALSE(compileBT(parse("(^a)"), false).anchored);
  EXPECT_FALSE(compileBT(parse("^a", "m"), false).anchored);
  btProg empty = compileBT(parse("[]a"), false);
  ASSERT_GE(empty.first, 0);
  EXPECT_TRUE(empty.sets[std::size_t(empty.first)].ranges.Empty());
  EXPECT_EQ(compileBT(parse("a*"), false).first, -1);
  EXPECT_EQ(compileBT(parse("(a?)\\1b"), false).first, -1);
  btProg ab = compileBT(parse("a*b"), false);
  EXPECT_EQ(ab.sets[std::size_t(ab.first)].ranges, Set({'a', 'b'}));

  for (auto [p, want] : std::initializer_list<std::pair<const char*, bool>>{{"a{1001}", false},
                                                                            {"a{2,1001}", false},
                                                                            {"a{1000}", true},
                                                                            {"(?:a*)+", false},
                                                                            {"(?:(a)|b)+", false},
                                                                            {"(?:(a)|b){2}", false},
                                                                            {"(a|b)+", true},
                                                                            {"(a)+", true},
                                                                            {"(?:(a)|b)", true},
                                                                            {"(?:(a)|b){1}", true},
                                                                            {"(?=a)", false},
                                                                            {"(a)\\1", false}}) {
    EXPECT_EQ(reExact(*parse(p).Root), want) << p;
  }

  auto nat = [&](std::string_view p, std::string_view f = "") {
    return compileNat(parse(p, f), F(f).unicode);
  };
  auto a = nat("a");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->insts.size(), 2u);
  EXPECT_EQ(a->nstates, 1);
  EXPECT_EQ(a->maxLen, 8388607);
  EXPECT_EQ(a->firstByte, 'a');
  auto abc = nat("(a|b)*c");
  ASSERT_TRUE(abc);
  EXPECT_EQ(abc->insts.size(), 10u);
  EXPECT_EQ(abc->nstates, 3);
  EXPECT_EQ(abc->insts[0].state, 0);
  EXPECT_EQ(abc->insts[2].state, 1);
  EXPECT_EQ(abc->insts[6].state, 2);
  EXPECT_EQ(abc->loopPush, 4);
  EXPECT_EQ(abc->maxLen, 16380);
  EXPECT_EQ(abc->firstByte, -1);
  EXPECT_EQ(nat("x{3}")->insts[0].op, natClassN);
  EXPECT_EQ(nat("x+")->insts[1].op, natStar);
  EXPECT_EQ(nat("x*?")->insts[0].op, natLazyStar);
  auto x25 = nat("x{2,5}");
  EXPECT_EQ(x25->insts[0].b, 2);
  EXPECT_EQ(x25->insts[1].b, 3);
  EXPECT_TRUE(nat("(ab){1000}"));
  EXPECT_FALSE(nat("(abc){1000}"));
  EXPECT_TRUE(nat("(^a)")->anchored);
  EXPECT_TRUE(nat("^(a)")->anchored);
  EXPECT_FALSE(nat("^a|b")->anchored);
  EXPECT_FALSE(nat("^a", "m")->anchored);
  EXPECT_FALSE(nat("(?=x)"));
  EXPECT_FALSE(nat("(a)\\1"));
}

TEST(Match, NFAWithoutSlotsAndGlobal) {
  auto ast = Parse(U("(a)|b"), {});
  ASSERT_TRUE(ast);
  auto np = compileNat(*ast, false);
  ASSERT_TRUE(np);
  std::u16string units = U("xab");
  btInput in = newBTInput(units, false);
  natMachine m;
  std::vector<std::int32_t> list;
  EXPECT_EQ(exec(*np, m, in, 0, false, false, list, nullptr), Status::kMatch);
  EXPECT_EQ(list, (std::vector<std::int32_t>{1, 2}));
  list.clear();
  for (std::int32_t at = 0; exec(*np, m, in, at, false, true, list, nullptr) == Status::kMatch;) {
    at = list[list.size() - 3];
  }
  EXPECT_EQ(list, (std::vector<std::int32_t>{1, 2, 1, 2, 2, 3, -1, -1}));
}

TEST(Match, StackOverflowAndInterrupt) {
  auto ast = Parse(U("(?:a|b)*(?=c)"), {});
  ASSERT_TRUE(ast);
  btProg prog = compileBT(*ast, false);
  std::string text(400000, 'a');
  MatchResult r = exec(prog, newBTInput(std::string_view(text), false), 0, false, nullptr);
  EXPECT_EQ(r.status, Status::kStackOverflow);

  // Exponential backtracking ends only by interruption.
  auto slow = Parse(U("(a*)*b"), {});
  ASSERT_TRUE(slow);
  btProg sp = compileBT(*slow, false);
  std::string as(40, 'a');
  std::atomic<int> polls{0};
  Interrupt stop = [&] { return ++polls >= 50; };
  r = exec(sp, newBTInput(std::string_view(as), false), 0, false, &stop);
  EXPECT_EQ(r.status, Status::kInterrupted);
  EXPECT_EQ(polls.load(), 50);

  // A long class run polls inside the run.
  auto run = Parse(U("[a-z]*1"), {});
  ASSERT_TRUE(run);
  btProg rp = compileBT(*run, false);
  std::string letters(1 << 20, 'q');
  polls = 0;
  Interrupt once = [&] { return ++polls >= 2; };
  r = exec(rp, newBTInput(std::string_view(letters), false), 0, true, &once);
  EXPECT_EQ(r.status, Status::kInterrupted);
  EXPECT_EQ(polls.load(), 2);

  // The thread list polls too.
  auto pp = compilePike(*run, false);
  ASSERT_TRUE(pp);
  polls = 0;
  std::vector<std::int32_t> list;
  EXPECT_EQ(
      execPike(*pp, newBTInput(std::string_view(letters), false), 0, false, true, list, &once),
      Status::kInterrupted);
}

}  // namespace
}  // namespace zolt::regexp

namespace zolt::regexp {
namespace {

// The deepest patterns the parser accepts go through every analysis, compiler and matcher.
TEST(Match, DeepPatterns) {
  for (const char* wrap : {"(%)+", "(?:%)*?", "(?<=%)", "(?:a|%)", "[%]"}) {
    std::string w = wrap, p = "a";
    for (int i = 0; i < 1000; i++) {
      std::size_t at = w.find('%');
      p = w.substr(0, at) + p + w.substr(at + 1);
    }
    SCOPED_TRACE(std::string(wrap));
    auto ast = Parse(U(p), F(w[0] == '[' ? "v" : ""));
    ASSERT_TRUE(ast) << ast.error().message();
    btProg prog = compileBT(*ast, false);
    std::string subject = "xaaa";
    MatchResult r = exec(prog, newBTInput(std::string_view(subject), false), 0, false, nullptr);
    EXPECT_NE(r.status, Status::kStackOverflow);
    if (reExact(*ast->Root)) {
      compileNat(*ast, false);
      if (auto pp = compilePike(*ast, false)) {
        std::vector<std::int32_t> list;
        EXPECT_EQ(execPike(*pp, newBTInput(std::string_view(subject), false), 0, false, true,
                           list, nullptr),
                  r.status);
      }
    }
  }
}

}  // namespace
}  // namespace zolt::regexp
