// Matcher throughput: every match of each pattern of a table over the same generated text, by
// the backtracker, the NFA search, the thread list, the translation to RE2, the required literal
// in front of the backtracker, the single-class scan, and RE2 itself (the peer); and anchored
// run patterns beside RE2 on short lines.
#include <benchmark/benchmark.h>
#include <re2/re2.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/utf16.h"
#include "zolt/regexp/bt.h"
#include "zolt/regexp/literal.h"
#include "zolt/regexp/nat.h"
#include "zolt/regexp/run.h"
#include "zolt/regexp/simple.h"
#include "zolt/regexp/translate.h"

namespace {

using namespace zolt::regexp;

struct benchPattern {
  const char* name;
  const char* pattern;  // the same text for both engines
};
const benchPattern kPatterns[] = {
    {"literal", "holmes"},
    {"class_run", "[a-z]+ing"},
    {"alternation", "watson|holmes|baker|street"},
    {"captures", "(\\w+)@(\\w+)\\.com"},
    {"digits", "\\d{3}-\\d{4}"},
    {"loop", "(?:a|b|c)*d"},
    {"anchored_line", "^the"},
    {"digit_run", "\\d+"},
    {"word_run", "[a-z]+"},
};

// About 16 KB of words, addresses and numbers, the same for every run.
const std::string& benchText() {
  static const std::string text = [] {
    const char* words[] = {"the",     "holmes", "watson", "baker",   "street", "said",
                           "walking", "abcabd", "crime",  "evening", "cab",    "door"};
    std::string t;
    unsigned seed = 7;
    while (t.size() < 16000) {
      seed = seed * 1103515245 + 12345;
      unsigned r = (seed >> 16) % 40;
      if (r < 30) {
        t += words[r % 12];
      } else if (r < 34) {
        t += "mail" + std::to_string(r) + "@host.com";
      } else if (r < 37) {
        t += std::to_string(100 + r) + "-" + std::to_string(1000 + seed % 9000);
      } else {
        t += "\n";
        continue;
      }
      t += ' ';
    }
    return t;
  }();
  return text;
}

AST parsed(const char* pattern) {
  auto r = Parse(base::utf16::FromUTF8(pattern), Flags{.multiline = true});
  return std::move(*r);
}

template <typename Step>
void allMatches(benchmark::State& state, Step step) {
  const std::string& text = benchText();
  std::int64_t matches = 0;
  for (auto _ : state) {
    std::int32_t at = 0;
    while (at <= std::int32_t(text.size())) {
      std::int32_t s = -1, e = -1;
      if (!step(at, &s, &e)) break;
      matches++;
      at = e > s ? e : e + 1;
    }
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
  state.counters["matches"] =
      benchmark::Counter(double(matches), benchmark::Counter::kAvgIterations);
}

void BM_Backtrack(benchmark::State& state) {
  AST ast = parsed(kPatterns[state.range(0)].pattern);
  btProg prog = compileBT(ast, false);
  btInput in = newBTInput(std::string_view(benchText()), false);
  state.SetLabel(kPatterns[state.range(0)].name);
  allMatches(state, [&](std::int32_t at, std::int32_t* s, std::int32_t* e) {
    MatchResult r = exec(prog, in, at, false, nullptr);
    if (r.status != Status::kMatch) return false;
    *s = r.slots[0];
    *e = r.slots[1];
    return true;
  });
}

void BM_NFA(benchmark::State& state) {
  AST ast = parsed(kPatterns[state.range(0)].pattern);
  auto prog = compileNat(ast, false);
  state.SetLabel(kPatterns[state.range(0)].name);
  if (!prog || !prog->fits(std::int64_t(benchText().size()))) {
    state.SkipWithError("no NFA program for this text");
    return;
  }
  btInput in = newBTInput(std::string_view(benchText()), false);
  natMachine m;
  std::vector<std::int32_t> list;
  allMatches(state, [&](std::int32_t at, std::int32_t* s, std::int32_t* e) {
    list.clear();
    if (exec(*prog, m, in, at, false, true, list, nullptr) != Status::kMatch) return false;
    *s = list[0];
    *e = list[1];
    return true;
  });
}

void BM_ThreadList(benchmark::State& state) {
  AST ast = parsed(kPatterns[state.range(0)].pattern);
  auto prog = compilePike(ast, false);
  state.SetLabel(kPatterns[state.range(0)].name);
  btInput in = newBTInput(std::string_view(benchText()), false);
  std::vector<std::int32_t> list;
  allMatches(state, [&](std::int32_t at, std::int32_t* s, std::int32_t* e) {
    list.clear();
    if (execPike(*prog, in, at, false, true, list, nullptr) != Status::kMatch) return false;
    *s = list[0];
    *e = list[1];
    return true;
  });
}

void BM_Translated(benchmark::State& state) {
  AST ast = parsed(kPatterns[state.range(0)].pattern);
  auto prog = compileRE2(ast, false, std::strlen(kPatterns[state.range(0)].pattern));
  state.SetLabel(kPatterns[state.range(0)].name);
  re2Subject subj = convertSubject(newBTInput(std::string_view(benchText()), false), false);
  if (!prog || diverts(*prog, subj)) {
    state.SkipWithError("no translation for this text");
    return;
  }
  allMatches(state, [&](std::int32_t at, std::int32_t* s, std::int32_t* e) {
    MatchResult r = execRE2(*prog, subj, at, false);
    if (r.status != Status::kMatch) return false;
    *s = r.slots[0];
    *e = r.slots[1];
    return true;
  });
}

// The required literal first: a whole literal is the match; otherwise the backtracker starts
// where the literal allows.
void BM_LiteralBacktrack(benchmark::State& state) {
  AST ast = parsed(kPatterns[state.range(0)].pattern);
  auto lit = requiredLiteral(ast, false);
  state.SetLabel(kPatterns[state.range(0)].name);
  if (!lit) {
    state.SkipWithError("no required literal");
    return;
  }
  btProg prog = compileBT(ast, false);
  btInput in = newBTInput(std::string_view(benchText()), false);
  allMatches(state, [&](std::int32_t at, std::int32_t* s, std::int32_t* e) {
    if (lit->whole) {
      auto m = lit->match(in, at, false);
      if (!m) return false;
      *s = m->first;
      *e = m->second;
      return true;
    }
    auto [from, can] = lit->start(in, at, false);
    if (!can) return false;
    MatchResult r = exec(prog, in, from, false, nullptr);
    if (r.status != Status::kMatch) return false;
    *s = r.slots[0];
    *e = r.slots[1];
    return true;
  });
}

void BM_SimpleClass(benchmark::State& state) {
  std::u16string units = base::utf16::FromUTF8(kPatterns[state.range(0)].pattern);
  auto sc = compileSimpleClass(units, 0);
  state.SetLabel(kPatterns[state.range(0)].name);
  if (!sc) {
    state.SkipWithError("not a single-class pattern");
    return;
  }
  btInput in = newBTInput(std::string_view(benchText()), false);
  allMatches(state, [&](std::int32_t at, std::int32_t* s, std::int32_t* e) {
    auto f = sc->find(in, at);
    *s = f.start;
    *e = f.end;
    return f.ok;
  });
}

void BM_RE2(benchmark::State& state) {
  RE2::Options opt;
  opt.set_longest_match(false);
  RE2 re(std::string("(?m)") + kPatterns[state.range(0)].pattern, opt);
  state.SetLabel(kPatterns[state.range(0)].name);
  const std::string& text = benchText();
  int groups = re.NumberOfCapturingGroups();
  std::vector<re2::StringPiece> sub(std::size_t(groups) + 1);
  allMatches(state, [&](std::int32_t at, std::int32_t* s, std::int32_t* e) {
    if (!re.Match(text, std::size_t(at), text.size(), RE2::UNANCHORED, sub.data(),
                  int(sub.size()))) {
      return false;
    }
    *s = std::int32_t(sub[0].data() - text.data());
    *e = *s + std::int32_t(sub[0].size());
    return true;
  });
}

// Anchored run patterns on every line of a list of short records, beside RE2's anchored match.
const char* const kRunPatterns[] = {"^(\\d+)-(\\d+)$", "^[a-z]+_(\\d+)"};
const std::vector<std::string>& runLines() {
  static const std::vector<std::string> lines = [] {
    std::vector<std::string> out;
    for (int i = 0; i < 2000; i++) {
      out.push_back(i % 2 ? std::to_string(100 + i) + "-" + std::to_string(1000 + 7 * i)
                          : "item_" + std::to_string(i * 13));
    }
    return out;
  }();
  return lines;
}

template <typename Match>
void allLines(benchmark::State& state, Match match) {
  std::int64_t bytes = 0, matches = 0;
  for (const std::string& l : runLines()) bytes += std::int64_t(l.size());
  for (auto _ : state) {
    for (const std::string& l : runLines()) matches += match(l) ? 1 : 0;
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * bytes);
  state.counters["matches"] =
      benchmark::Counter(double(matches), benchmark::Counter::kAvgIterations);
}

void BM_RunPattern(benchmark::State& state) {
  auto ast = Parse(base::utf16::FromUTF8(kRunPatterns[state.range(0)]), Flags{});
  auto rp = compileRunPattern(*ast, 0);
  state.SetLabel(kRunPatterns[state.range(0)]);
  if (!rp) {
    state.SkipWithError("not a run pattern");
    return;
  }
  allLines(state, [&](const std::string& l) {
    return rp->match(newBTInput(std::string_view(l), false), 0, false, nullptr).result.status ==
           Status::kMatch;
  });
}

void BM_RunRE2(benchmark::State& state) {
  RE2 re(kRunPatterns[state.range(0)]);
  state.SetLabel(kRunPatterns[state.range(0)]);
  std::vector<re2::StringPiece> sub(std::size_t(re.NumberOfCapturingGroups()) + 1);
  allLines(state, [&](const std::string& l) {
    return re.Match(l, 0, l.size(), RE2::ANCHOR_START, sub.data(), int(sub.size()));
  });
}

BENCHMARK(BM_RunPattern)->DenseRange(0, 1);
BENCHMARK(BM_RunRE2)->DenseRange(0, 1);

constexpr int kPatternCount = int(sizeof(kPatterns) / sizeof(kPatterns[0]));
BENCHMARK(BM_Backtrack)->DenseRange(0, kPatternCount - 1);
BENCHMARK(BM_NFA)->DenseRange(0, kPatternCount - 1);
BENCHMARK(BM_ThreadList)->DenseRange(0, kPatternCount - 1);
BENCHMARK(BM_Translated)->DenseRange(0, kPatternCount - 1);
BENCHMARK(BM_LiteralBacktrack)->DenseRange(0, kPatternCount - 1);
BENCHMARK(BM_SimpleClass)->DenseRange(0, kPatternCount - 1);
BENCHMARK(BM_RE2)->DenseRange(0, kPatternCount - 1);

}  // namespace
