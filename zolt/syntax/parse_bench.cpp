// Parse throughput on real bundles (installed by the npm group tools/npm/parsebench). The Node
// script parse_bench_peers.mjs beside this file runs acorn and meriyah on the same files, so the
// MB/s figures compare directly.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "zolt/syntax/parser.h"
#include "zolt/syntax/stack_thread.h"

namespace zolt::syntax {
namespace {

namespace fs = std::filesystem;

const fs::path kBundles =
    fs::path(__FILE__).parent_path().parent_path().parent_path() / "tools/npm/parsebench/node_modules";

std::shared_ptr<const std::string> load(const std::string& rel) {
  std::ifstream in(kBundles / rel, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return std::make_shared<const std::string>(s.str());
}

void parseBundle(benchmark::State& state, const std::string& rel, bool module) {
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

BENCHMARK_CAPTURE(parseBundle, typescript, std::string("typescript/lib/typescript.js"), false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(parseBundle, core_js, std::string("core-js-bundle/index.js"), false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(parseBundle, web_streams, std::string("web-streams-polyfill/dist/ponyfill.mjs"),
                  true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace zolt::syntax
