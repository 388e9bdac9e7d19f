// Build of a 10,000-operation scene: fills of every shape, borders, shadows and nested clips,
// with the allocations each build makes once the builder's lists have grown (after frame 2).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>

#include "base/alloc_count_bench.h"
#include "vantu/internal/gpu/gpu.h"

namespace vantu::gpu {
namespace {

scene::Scene benchScene() {
  std::mt19937 rng(7);
  auto uni = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); };
  scene::Scene s;
  s.Width = 1920;
  s.Height = 1080;
  for (int i = 0; i < 10000; i++) {
    scene::Op op;
    switch (i % 10) {
      case 0:
        op.Kind = scene::KindPushClip;
        op.Rect = {uni(0, 1500), uni(0, 800), uni(100, 400), uni(100, 300)};
        op.Radii = {8, 8, 8, 8};
        break;
      case 9:
        op.Kind = scene::KindPopClip;
        break;
      case 4:
        op.Kind = scene::KindShadow;
        op.Rect = {uni(0, 1800), uni(0, 1000), uni(20, 200), uni(20, 100)};
        op.Cast = op.Rect;
        op.Blur = 6;
        op.Color = {0, 0, 0, 80};
        break;
      default:
        op.Rect = {uni(0, 1800), uni(0, 1000), uni(4, 300), uni(4, 200)};
        op.Color = {40, 80, 120, std::uint8_t(i % 3 ? 255 : 128)};
        op.Radii = {float(i % 4) * 3, float(i % 4) * 3, 0, 0};
        if (i % 5 == 1) {
          op.Border = {1, 1, 1, 1};
          op.BorderColor = {0, 0, 0, 255};
        }
        break;
    }
    s.Ops.push_back(op);
  }
  return s;
}

void BM_Build10000(benchmark::State& st) {
  scene::Scene s = benchScene();
  Builder b;
  b.Classes = true;
  for (int frame = 0; frame < 2; frame++) b.Build(s, nullptr);
  std::int64_t before = base::bench::allocations.load();
  for (auto _ : st) {
    b.Build(s, nullptr);
    benchmark::DoNotOptimize(b.Instances.data());
  }
  st.counters["ns/op"] =
      benchmark::Counter(double(s.Ops.size()) * double(st.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  st.counters["batches"] = double(b.Batches.size());
  st.counters["allocs/build"] = double(base::bench::allocations.load() - before) /
                                double(std::max<std::int64_t>(st.iterations(), 1));
}
BENCHMARK(BM_Build10000);

}  // namespace
}  // namespace vantu::gpu
