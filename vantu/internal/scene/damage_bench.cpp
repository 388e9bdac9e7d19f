// Diff and Remember over a 10,000-operation scene, with the allocations each steady frame makes.
#include <benchmark/benchmark.h>

#include "base/alloc_count_bench.h"
#include "vantu/internal/scene/damage.h"

namespace vantu::scene {
namespace {

Scene makeScene(int n, int changed) {
  Scene s;
  s.Width = 4000;
  s.Height = 4000;
  for (int i = 0; i < n; i++) {
    Op op;
    op.Rect = {float(i * 37 % 3900), float(i * 91 % 3900), 20, 12};
    op.Color = {std::uint8_t(i), 1, 2, 255};
    op.Radii = {4, 4, 4, 4};
    if (i % 97 == changed) op.Color.R ^= 1;  // a few operations differ between frames
    s.Ops.push_back(op);
  }
  return s;
}

void BM_DiffRemember(benchmark::State& state) {
  const int n = 10000;
  Scene frames[2] = {makeScene(n, 0), makeScene(n, 1)};
  Differ d;
  d.Reach = 1;
  bool ok;
  for (int i = 0; i < 3; i++) {  // warm the differ's lists
    d.Diff(frames[i % 2], &ok);
    d.Remember(frames[i % 2]);
  }
  std::int64_t before = base::bench::allocations.load();
  int f = 0;
  for (auto _ : state) {
    const Scene& s = frames[f++ % 2];
    benchmark::DoNotOptimize(d.Diff(s, &ok).size());
    d.Remember(s);
  }
  state.counters["ns_per_op"] = benchmark::Counter(
      double(state.iterations()) * n, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["allocs_per_frame"] =
      double(base::bench::allocations.load() - before) / double(state.iterations());
}
BENCHMARK(BM_DiffRemember);

}  // namespace
}  // namespace vantu::scene
