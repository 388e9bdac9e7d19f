// Matcher throughput: every match of each pattern of a table over the same generated text, by
// the backtracker, the NFA search, the thread list and RE2 (the peer).
#include <benchmark/benchmark.h>
#include <re2/re2.h>

#include <string>

#include "base/utf16.h"
#include "zolt/regexp/bt.h"
#include "zolt/regexp/nat.h"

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

constexpr int kPatternCount = int(sizeof(kPatterns) / sizeof(kPatterns[0]));
BENCHMARK(BM_Backtrack)->DenseRange(0, kPatternCount - 1);
BENCHMARK(BM_NFA)->DenseRange(0, kPatternCount - 1);
BENCHMARK(BM_ThreadList)->DenseRange(0, kPatternCount - 1);
BENCHMARK(BM_RE2)->DenseRange(0, kPatternCount - 1);

}  // namespace
