// The public interface's costs: a new runtime that loads a 1 KB module and makes its first call
// (beside node's vm.createContext + runInContext, timed inside node, and a duk process that runs
// the same code as a script), the CallFunction round trip (beside a call of a vm-context
// function in node --jitless) and the time from Interrupt to the return of the running call.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "base/thread.h"
#include "zolt/zolt.h"

namespace zolt {
namespace {

// About 1 KB of module code: a few helpers and the exported handler the host calls.
// Written in the language level every peer runs (duk has no classes, arrows or block scope).
std::string rtBenchModuleBody() {
  std::string s =
      "var table = [3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9];\n"
      "function clamp(v, lo, hi) { return v < lo ? lo : v > hi ? hi : v; }\n"
      "function sum(list) { var t = 0; for (var i = 0; i < list.length; i++) t += list[i]; return t; }\n"
      "function label(n) { var s = String(n); while (s.length < 3) s = '0' + s; return 'item-' + s; }\n"
      "function Counter(start) { this.n = start; }\n"
      "Counter.prototype.next = function () { this.n = clamp(this.n + 1, 0, 1000); return this.n; };\n"
      "var state = { counter: new Counter(0), names: table.map(label) };\n"
      "function describe(event) {\n"
      "  var kind = typeof event === 'object' && event !== null ? event.kind : 'none';\n"
      "  switch (kind) {\n"
      "    case 'tick': return { n: state.counter.next(), total: sum(table) };\n"
      "    case 'name': return { name: state.names[clamp(event.i | 0, 0, table.length - 1)] };\n"
      "    default: return { kind: kind, size: state.names.length };\n"
      "  }\n"
      "}\n";
  while (s.size() < 960) s += "// padding to a kilobyte of source text, as a small worker has\n";
  return s;
}

const char* const kRtBenchCall = "handle({kind: \"tick\"})";

void rtNewLoadCall(benchmark::State& state) {
  auto m = CompileWith("bench.js", rtBenchModuleBody() + "export function handle(e) { return describe(e); }\n");
  if (!m) {
    state.SkipWithError(m.error().message().c_str());
    return;
  }
  auto hook = (*m)->Hook("handle");
  auto th = base::StartThread(base::kLargeStack, [&] {
    for (auto _ : state) {
      auto rt = NewRuntime();
      if (!rt || !(*rt)->Load(*m)) {
        state.SkipWithError("load failed");
        break;
      }
      auto r = (*rt)->Call(*hook, {object::Undefined()});
      if (!r) state.SkipWithError(r.error().message().c_str());
    }
  });
  if (th) th->Join();
}

// A peer process's own timing: the command prints nanoseconds per iteration for n iterations.
void rtBenchPeer(benchmark::State& state, const std::string& command, const std::string& file,
                 const std::string& text) {
  const std::string path = "/tmp/zolt_runtime_bench_" + std::to_string(getpid()) + file;
  std::ofstream(path) << text;
  for (auto _ : state) {
    FILE* p = popen((command + " " + path + " 2>/dev/null").c_str(), "r");
    double ns = -1;
    if (p != nullptr) {
      if (std::fscanf(p, "%lf", &ns) != 1) ns = -1;
      pclose(p);
    }
    if (ns < 0) {
      state.SkipWithError((command + " is not installed").c_str());
      break;
    }
    state.SetIterationTime(ns / 1e9);
  }
  std::remove(path.c_str());
}

void rtNodeVM(benchmark::State& state) {
  std::string body = rtBenchModuleBody();
  std::string quoted;
  for (char c : body) {
    if (c == '\\' || c == '`' || c == '$') quoted += '\\';
    quoted += c;
  }
  rtBenchPeer(state, "node", ".js",
              "const vm = require('vm');\n"
              "const src = `" + quoted + "`;\n"
              "const n = 200;\n"
              "const t0 = process.hrtime.bigint();\n"
              "for (let i = 0; i < n; i++) {\n"
              "  const ctx = vm.createContext({});\n"
              "  vm.runInContext(src + 'function handle(e) { return describe(e); }\\n" +
                  std::string(kRtBenchCall) + "', ctx);\n"
              "}\n"
              "console.log(Number(process.hrtime.bigint() - t0) / n);\n");
}

// duk has no contexts to make in-process: one process per iteration, timed as a whole, minus
// nothing (process start included), as an upper bound.
void rtDuk(benchmark::State& state) {
  const std::string path = "/tmp/zolt_runtime_bench_duk_" + std::to_string(getpid()) + ".js";
  std::ofstream(path) << rtBenchModuleBody() << "function handle(e) { return describe(e); }\n"
                      << kRtBenchCall << ";\n";
  const std::string cmd = "duk " + path + " >/dev/null 2>&1";
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const int rc = std::system(cmd.c_str());
    const auto end = std::chrono::steady_clock::now();
    if (rc != 0) {
      state.SkipWithError("duk is not installed");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
  std::remove(path.c_str());
}

void rtCallFunction(benchmark::State& state) {
  auto th = base::StartThread(base::kLargeStack, [&] {
    auto rt = NewRuntime();
    auto s = CompileScriptWith("f.js", "(function (x) { return x + 1; })");
    if (!rt || !s) return;
    auto f = (*rt)->RunScript(*s);
    if (!f) return;
    const Value arg = object::NumberValue(1);
    for (auto _ : state) {
      auto r = (*rt)->CallFunction(*f, object::Undefined(), {arg});
      benchmark::DoNotOptimize(r);
    }
  });
  if (th) th->Join();
}

void rtNodeCall(benchmark::State& state) {
  rtBenchPeer(state, "node --jitless", ".js",
              "const vm = require('vm');\n"
              "const f = vm.runInContext('(function (x) { return x + 1; })', vm.createContext({}));\n"
              "const n = 1000000;\n"
              "let t = 0;\n"
              "const t0 = process.hrtime.bigint();\n"
              "for (let i = 0; i < n; i++) t += f(1);\n"
              "console.log(Number(process.hrtime.bigint() - t0) / n);\n");
}

// From Interrupt on another thread to the return of the call running `for (;;) {}`; reports
// the p50 and p99 of the iterations in microseconds.
void rtInterruptLatency(benchmark::State& state) {
  std::vector<double> us;
  auto th = base::StartThread(base::kLargeStack, [&] {
    auto rt = NewRuntime();
    auto s = CompileScriptWith("spin.js", "(function () { started(); for (;;) {} })");
    if (!rt || !s) return;
    std::atomic<bool> running{false};
    auto started = (*rt)->Function("started", 0, [&](Realm&, Value, std::span<const Value>) -> base::Result<Value> {
      running.store(true, std::memory_order_release);
      return object::Undefined();
    });
    if (!started || !(*rt)->SetGlobal("started", *started)) return;
    auto spin = (*rt)->RunScript(*s);
    if (!spin) return;
    for (auto _ : state) {
      running.store(false);
      std::atomic<std::int64_t> sentAt{0};
      std::thread stopper([&] {
        while (!running.load(std::memory_order_acquire)) std::this_thread::yield();
        sentAt.store(std::chrono::steady_clock::now().time_since_epoch().count());
        (*rt)->Interrupt();
      });
      auto r = (*rt)->CallFunction(*spin, object::Undefined());
      const auto back = std::chrono::steady_clock::now().time_since_epoch().count();
      stopper.join();
      us.push_back(static_cast<double>(back - sentAt.load()) / 1000.0);
      (*rt)->ClearInterrupt();
      benchmark::DoNotOptimize(r);
    }
  });
  if (th) th->Join();
  if (us.empty()) return;
  std::sort(us.begin(), us.end());
  state.counters["p50_us"] = us[us.size() / 2];
  state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
}

BENCHMARK(rtNewLoadCall)->Unit(benchmark::kMicrosecond);
BENCHMARK(rtNodeVM)->UseManualTime()->Iterations(3)->Unit(benchmark::kMicrosecond);
BENCHMARK(rtDuk)->UseManualTime()->Iterations(10)->Unit(benchmark::kMicrosecond);
BENCHMARK(rtCallFunction)->Unit(benchmark::kNanosecond);
BENCHMARK(rtNodeCall)->UseManualTime()->Iterations(3)->Unit(benchmark::kNanosecond);
BENCHMARK(rtInterruptLatency)->Iterations(200)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zolt
