// Benchmarks of the event loop: chains of setTimeout(0) and of setImmediate, 10,000 timers
// pending at once, and the round trip of RunOnLoop to a background loop. The script cases run
// beside node --jitless on the same script, started as a process in the same run; its time is
// its run minus its start-up.
#include <condition_variable>
#include <mutex>
#include <string>

#include "base/thread.h"
#include "zolt/engine/script_bench.h"
#include "zolt/eventloop/eventloop.h"
#include "zolt/zolt.h"

namespace {

using namespace zolt;

// Each script ends its run by itself; the counts make every case take some milliseconds.
const char* const kTimeoutChain =
    "let n = 0; function step() { if (++n < 200) setTimeout(step, 0); } setTimeout(step, 0);";
const char* const kImmediateChain =
    "let n = 0; function step() { if (++n < 100000) setImmediate(step); } setImmediate(step);";
const char* const kManyTimers =
    "let fired = 0; for (let i = 0; i < 10000; i++) setTimeout(() => { fired++; }, i % 20);";

void zoltScript(benchmark::State& state, const char* src) {
  auto script = CompileScriptWith("bench.js", src);
  if (!script) {
    state.SkipWithError(script.error().message().c_str());
    return;
  }
  auto th = base::StartThread(base::kLargeStack, [&] {
    for (auto _ : state) {
      state.PauseTiming();
      auto rt = NewRuntime();
      if (!rt) {
        state.SkipWithError(rt.error().message().c_str());
        break;
      }
      auto loop = eventloop::New(**rt);
      if (!loop) {
        state.SkipWithError(loop.error().message().c_str());
        break;
      }
      state.ResumeTiming();
      auto st = (*loop)->Run([&](Runtime& r) -> base::Status {
        auto v = r.RunScript(*script);
        if (!v) return std::unexpected(v.error());
        return {};
      });
      state.PauseTiming();
      if (!st) state.SkipWithError(st.error().message().c_str());
      loop->reset();
      rt->reset();
      state.ResumeTiming();
    }
  });
  if (th) th->Join();
}

void nodeScript(benchmark::State& state, const char* src, const char* name) {
  zolt::engine::scriptbench::runPeer(state, zolt::engine::scriptbench::Script{name, src},
                                     zolt::engine::scriptbench::kNodeJitless);
}

#define ZOLT_LOOP_BENCH(name, src)                                         \
  BENCHMARK_CAPTURE(zoltScript, name, src)->Unit(benchmark::kMillisecond); \
  BENCHMARK_CAPTURE(nodeScript, name##_node_jitless, src, #name)           \
      ->UseManualTime()                                                    \
      ->Iterations(5)                                                      \
      ->Unit(benchmark::kMillisecond);

ZOLT_LOOP_BENCH(timeout_chain, kTimeoutChain)
ZOLT_LOOP_BENCH(immediate_chain, kImmediateChain)
ZOLT_LOOP_BENCH(many_timers, kManyTimers)

// One host task posted to a background loop and waited for: the latency of RunOnLoop.
void runOnLoopLatency(benchmark::State& state) {
  auto rt = NewRuntime();
  if (!rt) {
    state.SkipWithError(rt.error().message().c_str());
    return;
  }
  auto loop = eventloop::New(**rt);
  if (!loop || !(*loop)->Start()) {
    state.SkipWithError("loop");
    return;
  }
  std::mutex mu;
  std::condition_variable cv;
  std::uint64_t ran = 0;
  for (auto _ : state) {
    std::uint64_t want = 0;
    {
      std::lock_guard lock(mu);
      want = ran + 1;
    }
    (*loop)->RunOnLoop([&](Runtime&) {
      {
        std::lock_guard lock(mu);
        ++ran;
      }
      cv.notify_one();
    });
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return ran >= want; });
  }
  (*loop)->Terminate();
  loop->reset();
}
BENCHMARK(runOnLoopLatency)->Unit(benchmark::kMicrosecond);

}  // namespace
