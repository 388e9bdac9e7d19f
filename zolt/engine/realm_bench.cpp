// Time until a new realm has run its first print: a realm with its own intrinsics and a realm
// on the shared template (the template itself is built once, before the timing), each with its
// heap, beside other interpreters' whole process for `print(0)` (node --jitless, duk, mujs;
// Debian packages, started as processes in the same run).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include "base/thread.h"
#include "zolt/compiler/compiler.h"
#include "zolt/engine/engine.h"
#include "zolt/syntax/parser.h"

namespace zolt::engine {
namespace {

int realmBenchPrinted = 0;

base::Result<Value> realmBenchPrint(Realm&, Value, std::span<const Value>) {
  realmBenchPrinted++;
  return object::Undefined();
}

compiler::FunctionPtr realmBenchScript() {
  auto text = std::make_shared<const std::string>("print(0);");
  auto tree = syntax::ParseScript("bench.js", text);
  if (!tree) return nullptr;
  auto fn = compiler::CompileScriptStop(**tree, nullptr);
  return fn ? *fn : nullptr;
}

// One realm to its first print: realm, the print function, the script.
bool realmToFirstPrint(gc::Heap& heap, const compiler::FunctionPtr& fn, bool shared) {
  auto realm = NewRealmWith(heap, RealmOptions{.sharedIntrinsics = shared});
  if (!realm) return false;
  auto print = NewNativeFunction(**realm, &realmBenchPrint, "print", 1);
  if (!print || !(*realm)->SetGlobal("print", *print)) return false;
  return RunScript(**realm, fn).has_value();
}

// withHeap: each realm on a heap of its own (a new runtime); otherwise realms one after the other
// on one heap.
void realmZolt(benchmark::State& state, bool shared, bool withHeap) {
  auto fn = realmBenchScript();
  auto th = base::StartThread(base::kLargeStack, [&] {
    gc::Heap heap;
    // The shared template (and the script's metadata) are made once per process.
    if (!realmToFirstPrint(heap, fn, shared)) {
      state.SkipWithError("realm failed");
      return;
    }
    for (auto _ : state) {
      bool ok = false;
      if (withHeap) {
        gc::Heap own;
        ok = realmToFirstPrint(own, fn, shared);
      } else {
        ok = realmToFirstPrint(heap, fn, shared);
      }
      if (!ok) state.SkipWithError("realm failed");
    }
  });
  if (th) th->Join();
}

// A heap made and dropped, nothing else: the part of a new runtime that is not the realm.
void realmHeapOnly(benchmark::State& state) {
  auto th = base::StartThread(base::kLargeStack, [&] {
    for (auto _ : state) {
      gc::Heap heap;
      benchmark::DoNotOptimize(&heap);
    }
  });
  if (th) th->Join();
}

void realmPeer(benchmark::State& state, const char* command, const char* prelude) {
  const std::string path = "/tmp/zolt_realm_bench_" + std::to_string(getpid()) + ".js";
  std::ofstream(path) << prelude << "print(0);\n";
  const std::string cmd = std::string(command) + " " + path + " >/dev/null 2>&1";
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const int rc = std::system(cmd.c_str());
    const auto end = std::chrono::steady_clock::now();
    if (rc != 0) {
      state.SkipWithError((std::string(command) + " is not installed").c_str());
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
  std::remove(path.c_str());
}

BENCHMARK_CAPTURE(realmZolt, own_intrinsics, false, false)->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(realmZolt, shared_intrinsics, true, false)->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(realmZolt, own_intrinsics_new_heap, false, true)->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(realmZolt, shared_intrinsics_new_heap, true, true)->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(realmHeapOnly)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(realmPeer, node_jitless, "node --jitless", "var print = console.log;\n")
    ->UseManualTime()->Iterations(5)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(realmPeer, duk, "duk", "")->UseManualTime()->Iterations(10)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(realmPeer, mujs, "mujs", "")->UseManualTime()->Iterations(10)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zolt::engine
