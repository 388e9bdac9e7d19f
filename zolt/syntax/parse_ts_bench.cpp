// TypeScript parse throughput on the TypeScript sources that npm packages ship (installed by
// the npm group tools/npm/tscorpus); parse_ts_bench_peers.mjs beside this file runs esbuild and
// ts-blank-space on the same files, so the MB/s figures compare directly. The pathological
// inputs show that retried readings stay linear: chains `a < b < c < ...` (each `<` might open
// type arguments) and parenthesised heads followed by `:` inside conditional expressions (each
// might be an arrow function with a return type), at 10, 100 and 1000 KB, with the parser alone
// and with ParseModule (parser and scope resolver).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "zolt/syntax/parser.h"
#include "zolt/syntax/parser_impl.h"
#include "zolt/syntax/stack_thread.h"

namespace zolt::syntax {
namespace {

namespace fs = std::filesystem;

const fs::path kModules = fs::path(DORVEL_SOURCE_ROOT) / "tools/npm/tscorpus/node_modules";

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool isSource(const fs::path& p) {
  std::string n = p.filename().string();
  auto ends = [&](std::string_view e) { return n.size() >= e.size() && n.ends_with(e); };
  return (ends(".ts") || ends(".mts") || ends(".cts")) && !ends(".d.ts") && !ends(".d.mts") &&
         !ends(".d.cts");
}

// The corpus files this parser accepts (the others use syntax that is not erasable).
std::vector<std::shared_ptr<const std::string>> corpus(std::size_t* bytes) {
  std::vector<fs::path> paths;
  for (const char* pkg : {"rxjs/src", "zod/src"}) {
    if (!fs::exists(kModules / pkg)) continue;
    for (const auto& e : fs::recursive_directory_iterator(kModules / pkg)) {
      if (e.is_regular_file() && isSource(e.path())) paths.push_back(e.path());
    }
  }
  std::sort(paths.begin(), paths.end());
  std::vector<std::shared_ptr<const std::string>> files;
  *bytes = 0;
  RunOnLargeStack(kParserStackBytes, [&] {
    for (const auto& p : paths) {
      auto src = std::make_shared<const std::string>(readFile(p));
      if (!ParseModule(p.string(), src, false, false, true)) continue;
      files.push_back(src);
      *bytes += src->size();
    }
  });
  return files;
}

// Parses one TypeScript module with the parser alone: no resolution, no elision.
void parseOnly(benchmark::State& state, const char* name,
               const std::shared_ptr<const std::string>& src, const StopFunc& stop) {
  File file(name, src);
  Arena arena;
  TsInfo info;
  TsShared shared;
  shared.info = &info;
  Parser p(&file, &arena, &stop, true);
  p.startTypeScript(&shared);
  auto* m = arena.New<Module>();
  try {
    p.parseProgram(m);
  } catch (const Bailout&) {
    state.SkipWithError(p.context().err->Error().c_str());
  }
  benchmark::DoNotOptimize(m);
}

// The parser alone (types erased, no scope resolution): the work the peers do before printing.
void parseCorpusOnly(benchmark::State& state) {
  std::size_t bytes = 0;
  auto files = corpus(&bytes);
  if (files.empty()) {
    state.SkipWithError("tools/npm/tscorpus is not installed: run scripts/deps.sh");
    return;
  }
  RunOnLargeStack(kParserStackBytes, [&] {
    StopFunc none;
    for (auto _ : state) {
      for (const auto& src : files) {
        parseOnly(state, "corpus.ts", src, none);
      }
    }
  });
  state.counters["files"] = double(files.size());
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes));
}
BENCHMARK(parseCorpusOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

// ParseModule: the parser, the scope resolver and the elision of type-only imports.
void parseCorpus(benchmark::State& state) {
  std::size_t bytes = 0;
  auto files = corpus(&bytes);
  if (files.empty()) {
    state.SkipWithError("tools/npm/tscorpus is not installed: run scripts/deps.sh");
    return;
  }
  RunOnLargeStack(kParserStackBytes, [&] {
    for (auto _ : state) {
      for (const auto& src : files) {
        auto r = ParseModule("corpus.ts", src, false, false, true);
        benchmark::DoNotOptimize(r);
      }
    }
  });
  state.counters["files"] = double(files.size());
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes));
}
BENCHMARK(parseCorpus)->Unit(benchmark::kMillisecond)->UseRealTime();

// Statements `a0 < a1 < ... < a999;`: every `<` could open a type-argument list.
std::string lessThanChains(std::size_t size) {
  std::string s;
  while (s.size() < size) {
    for (int i = 0; i < 1000 && s.size() < size; i++) s += "a" + std::to_string(i) + " < ";
    s += "z;\n";
  }
  return s;
}

// Statements `c ? (x): T => c ? (x): T => ... 1;`: every `(x):` could be an arrow head with a
// return type, and only the end of the statement shows that none is.
std::string parenHeads(std::size_t size) {
  std::string s;
  while (s.size() < size) {
    for (int i = 0; i < 200 && s.size() < size; i++) s += "c ? (x): T => ";
    s += "1;\n";
  }
  return s;
}

// Parses src as a TypeScript module with the parser alone (resolve false) or with ParseModule.
void parseTs(benchmark::State& state, const std::shared_ptr<const std::string>& src, bool resolve) {
  RunOnLargeStack(kParserStackBytes, [&] {
    StopFunc none;
    for (auto _ : state) {
      if (resolve) {
        auto r = ParseModule("p.ts", src, false, false, true);
        if (!r) state.SkipWithError(r.error().message().c_str());
        benchmark::DoNotOptimize(r);
        continue;
      }
      parseOnly(state, "p.ts", src, none);
    }
  });
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(src->size()));
}

void parsePathological(benchmark::State& state, std::string (*make)(std::size_t)) {
  parseTs(state, std::make_shared<const std::string>(make(std::size_t(state.range(0)) * 1024)),
          false);
}
void resolvePathological(benchmark::State& state, std::string (*make)(std::size_t)) {
  parseTs(state, std::make_shared<const std::string>(make(std::size_t(state.range(0)) * 1024)),
          true);
}

BENCHMARK_CAPTURE(parsePathological, less_than_chains, lessThanChains)
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(parsePathological, paren_heads, parenHeads)
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// One statement `<T>(<T>(...(x: 1)...))` nested n levels, refused at its innermost `:`: every
// level is first tried as a generic arrow, and each failure is remembered so that the readings
// tried after it fail at once instead of parsing the inner levels again.
void parseRefusedGenericHeads(benchmark::State& state) {
  std::string s;
  for (std::int64_t i = 0; i < state.range(0); i++) s += "<T>(";
  s += "(x: 1)";
  for (std::int64_t i = 0; i < state.range(0); i++) s += ")";
  auto src = std::make_shared<const std::string>(s);
  RunOnLargeStack(kParserStackBytes, [&] {
    for (auto _ : state) {
      auto r = ParseModule("p.ts", src, false, false, true);
      if (r) state.SkipWithError("accepted");
      benchmark::DoNotOptimize(r);
    }
  });
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(src->size()));
}
BENCHMARK(parseRefusedGenericHeads)
    ->Arg(250)
    ->Arg(500)
    ->Arg(1000)
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_CAPTURE(resolvePathological, less_than_chains, lessThanChains)
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(resolvePathological, paren_heads, parenHeads)
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace zolt::syntax
