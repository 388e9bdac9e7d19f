// Allocation throughput of script code without a memory limit and under one (the account's cost),
// beside Node running the same loop (node --jitless, with and without --max-old-space-size; the
// loop times itself, so process start is left out).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include "base/thread.h"
#include "zolt/compiler/compiler.h"
#include "zolt/engine/engine.h"
#include "zolt/engine/memory.h"
#include "zolt/syntax/parser.h"

namespace zolt::engine {
namespace {

// A million small objects and strings, a ring of 65,536 of them kept alive.
constexpr const char* kMemBenchLoop =
    "const ring = new Array(65536);\n"
    "for (let i = 0; i < 1000000; i++) ring[i & 65535] = {i, s: 'k' + (i & 1023), next: null};\n";

compiler::FunctionPtr memBenchScript() {
  auto text = std::make_shared<const std::string>(kMemBenchLoop);
  auto tree = syntax::ParseScript("bench.js", text);
  if (!tree) return nullptr;
  auto fn = compiler::CompileScriptStop(**tree, nullptr);
  return fn ? *fn : nullptr;
}

void memZolt(benchmark::State& state, std::int64_t limit) {
  auto fn = memBenchScript();
  auto th = base::StartThread(base::kLargeStack, [&] {
    for (auto _ : state) {
      gc::Heap heap;
      auto realm = NewRealmWith(heap, RealmOptions{.sharedIntrinsics = true});
      if (!realm) {
        state.SkipWithError("realm failed");
        return;
      }
      if (limit > 0) SetMemoryLimit(**realm, limit);
      if (!RunScript(**realm, fn)) state.SkipWithError("run failed");
    }
  });
  if (th) th->Join();
  state.SetItemsProcessed(state.iterations() * 1000000);
}

// Node runs the loop and prints its own time in nanoseconds.
void memPeer(benchmark::State& state, const char* command) {
  const std::string path = "/tmp/zolt_memory_bench_" + std::to_string(getpid()) + ".js";
  std::ofstream(path) << "const t0 = process.hrtime.bigint();\n"
                      << kMemBenchLoop << "console.log(String(process.hrtime.bigint() - t0));\n";
  const std::string cmd = std::string(command) + " " + path + " 2>/dev/null";
  for (auto _ : state) {
    FILE* p = popen(cmd.c_str(), "r");
    double ns = -1;
    if (p != nullptr) {
      if (std::fscanf(p, "%lf", &ns) != 1) ns = -1;
      pclose(p);
    }
    if (ns < 0) {
      state.SkipWithError((std::string(command) + " is not installed").c_str());
      break;
    }
    state.SetIterationTime(ns / 1e9);
  }
  std::remove(path.c_str());
  state.SetItemsProcessed(state.iterations() * 1000000);
}

BENCHMARK_CAPTURE(memZolt, no_limit, 0)->Unit(benchmark::kMillisecond)->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(memZolt, limit_256MiB, std::int64_t{256} << 20)->Unit(benchmark::kMillisecond)
    ->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(memZolt, limit_16MiB, std::int64_t{16} << 20)->Unit(benchmark::kMillisecond)
    ->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(memPeer, node_jitless, "node --jitless")->UseManualTime()->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(memPeer, node_jitless_256MiB, "node --jitless --max-old-space-size=256")
    ->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zolt::engine
