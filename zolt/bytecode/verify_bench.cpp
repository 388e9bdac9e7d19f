// Verification cost per instruction word on large generated functions.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "zolt/bytecode/overlap.h"
#include "zolt/bytecode/testgen.h"
#include "zolt/bytecode/verify.h"

namespace zolt::bytecode {
namespace {

Function bigFunction(int instructions, int regs) {
  testgen::Options o;
  o.strict = true;
  o.instructions = instructions;
  o.regs = regs;
  o.handlers = instructions / 50;
  Function fn = testgen::Generate(42, o);
  // The generator makes valid code, and the marks' fingerprint must vouch for them.
  if (MarkOverlapCalls(fn) > 0 && overlapSum(fn) != fn.overlapSum) std::abort();
  if (!VerifyRegisters(fn).has_value()) std::abort();
  return fn;
}

void perWord(benchmark::State& state, const Function& fn) {
  state.counters["words"] = static_cast<double>(fn.Code.size());
  // Seconds per word, printed with an SI prefix: "25n" is 25 ns per word.
  state.counters["per_word"] =
      benchmark::Counter(static_cast<double>(fn.Code.size()),
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The usual case: the compiler marked the calls in this process, so the fingerprint vouches for
// them and the overlap analysis does not rerun.
void BM_VerifyRegisters(benchmark::State& state) {
  const Function fn = bigFunction(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) benchmark::DoNotOptimize(VerifyRegisters(fn));
  perWord(state, fn);
}
BENCHMARK(BM_VerifyRegisters)->Args({1000, 16})->Args({10000, 64})->Args({100000, 256});

// A function whose marks the fingerprint does not vouch for: the overlap analysis reruns.
void BM_VerifyRegistersRerun(benchmark::State& state) {
  Function fn = bigFunction(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  fn.overlapSum = 0;
  for (auto _ : state) benchmark::DoNotOptimize(VerifyRegisters(fn));
  perWord(state, fn);
}
BENCHMARK(BM_VerifyRegistersRerun)->Args({1000, 16})->Args({10000, 64})->Args({100000, 256});

void BM_MarkOverlapCalls(benchmark::State& state) {
  Function fn = bigFunction(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) benchmark::DoNotOptimize(MarkOverlapCalls(fn));
  perWord(state, fn);
}
BENCHMARK(BM_MarkOverlapCalls)->Args({1000, 16})->Args({10000, 64})->Args({100000, 256});

}  // namespace
}  // namespace zolt::bytecode
