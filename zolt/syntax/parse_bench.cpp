// Parse throughput on real bundles (installed by the npm group tools/npm/parsebench): the parser
// alone, and the parse entry points (parser and scope resolver). The Node script
// parse_bench_peers.mjs beside this file runs acorn and meriyah on the same files, so the MB/s
// figures compare directly.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/thread.h"
#include "zolt/syntax/eval.h"
#include "zolt/syntax/parser.h"
#include "zolt/syntax/parser_impl.h"
#include "zolt/syntax/stack_thread.h"

namespace zolt::syntax {
namespace {

namespace fs = std::filesystem;

const fs::path kBundles = fs::path(__FILE__).parent_path().parent_path().parent_path() /
                          "tools/npm/parsebench/node_modules";

std::shared_ptr<const std::string> load(const std::string& rel) {
  std::ifstream in(kBundles / rel, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return std::make_shared<const std::string>(s.str());
}

// The parser without the scope resolver.
void parseOnly(benchmark::State& state, const std::string& rel, bool module) {
  auto src = load(rel);
  if (src->empty()) {
    state.SkipWithError(("missing " + rel + ": run scripts/deps.sh").c_str());
    return;
  }
  RunOnLargeStack(kParserStackBytes, [&] {
    StopFunc none;
    for (auto _ : state) {
      File file(rel, src);
      Arena arena;
      Parser p(&file, &arena, &none, module);
      Program* prog = module ? static_cast<Program*>(arena.New<Module>()) : arena.New<Script>();
      try {
        p.parseProgram(prog);
      } catch (const Bailout&) {
        state.SkipWithError(p.context().err->Error().c_str());
      }
      benchmark::DoNotOptimize(prog);
    }
  });
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(src->size()));
}

// ParseScript and ParseModule: parser and scope resolver.
void parseResolve(benchmark::State& state, const std::string& rel, bool module) {
  auto src = load(rel);
  if (src->empty()) {
    state.SkipWithError(("missing " + rel + ": run scripts/deps.sh").c_str());
    return;
  }
  // The benchmark loop runs on one large-stack thread so that each iteration measures the
  // parse alone, not the creation of the parser's thread.
  RunOnLargeStack(kParserStackBytes, [&] {
    for (auto _ : state) {
      if (module) {
        auto r = ParseModule(rel, src);
        if (!r) state.SkipWithError(r.error().message().c_str());
        benchmark::DoNotOptimize(r);
      } else {
        auto r = ParseScript(rel, src);
        if (!r) state.SkipWithError(r.error().message().c_str());
        benchmark::DoNotOptimize(r);
      }
    }
  });
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(src->size()));
}

// A small script and a small eval, as a runtime parses them many times over: on a thread with
// the stack a runtime thread has (the parse runs inline), and from a caller whose stack is too
// small (each parse runs on a thread made for it). The ratio is what a thread per parse costs.
const auto kSmallScript =
    std::make_shared<const std::string>("var total = 0; for (var i = 0; i < 10; i++) total += i;");
const auto kSmallEval = std::make_shared<const std::string>("a + b * (c - 1)");

void smallParse(benchmark::State& state, bool eval) {
  for (auto _ : state) {
    if (eval) {
      auto r = ParseEval("eval", kSmallEval);
      if (!r) state.SkipWithError(r.error().message().c_str());
      benchmark::DoNotOptimize(r);
    } else {
      auto r = ParseScript("small.js", kSmallScript);
      if (!r) state.SkipWithError(r.error().message().c_str());
      benchmark::DoNotOptimize(r);
    }
  }
}

void BM_SmallParseOnRuntimeThread(benchmark::State& state) {
  auto thread =
      base::StartThread(std::size_t(64) << 20, [&] { smallParse(state, state.range(0)); });
  if (!thread) {
    state.SkipWithError("no thread");
    return;
  }
  thread->Join();
}
BENCHMARK(BM_SmallParseOnRuntimeThread)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

void BM_SmallParseFromSmallStack(benchmark::State& state) {
  auto thread = base::StartThread(std::size_t(1) << 20, [&] { smallParse(state, state.range(0)); });
  if (!thread) {
    state.SkipWithError("no thread");
    return;
  }
  thread->Join();
}
BENCHMARK(BM_SmallParseFromSmallStack)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

struct Bundle {
  const char* name;
  const char* path;
  bool module;
};
constexpr Bundle kFiles[] = {
    {"typescript", "typescript/lib/typescript.js", false},
    {"core_js", "core-js-bundle/index.js", false},
    {"web_streams", "web-streams-polyfill/dist/ponyfill.mjs", true},
};

int registerAll() {
  using Fn = void (*)(benchmark::State&, const std::string&, bool);
  for (auto [prefix, fn] : {std::pair<const char*, Fn>{"parseOnly/", parseOnly},
                            std::pair<const char*, Fn>{"parseResolve/", parseResolve}}) {
    for (const Bundle& b : kFiles) {
      benchmark::RegisterBenchmark((std::string(prefix) + b.name).c_str(), fn, std::string(b.path),
                                   b.module)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
  }
  return 0;
}
const int registered = registerAll();

}  // namespace
}  // namespace zolt::syntax
