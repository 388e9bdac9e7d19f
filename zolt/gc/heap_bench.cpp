// Allocation throughput and collection time of the managed heap, beside malloc/free of the same
// sizes. heap_bench.js measures the same work in Node (`node --jitless --expose-gc`).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "zolt/gc/handles.h"
#include "zolt/gc/heap.h"

namespace zolt::gc {
namespace {

constexpr CellKind kLeaf{"leaf", nullptr, nullptr, 0, Category::kOther};

// A 64-byte cell with one edge, for building large live graphs.
struct Link : Cell {
  static const CellKind kKind;
  Value next;
  std::uint64_t pad[5];
  static void Trace(void* cell, Visitor& v) { v.Visit(static_cast<Link*>(cell)->next); }
};
const CellKind Link::kKind{"link", &Link::Trace, nullptr, sizeof(Link), Category::kObject};
static_assert(sizeof(Link) == 64);

constexpr int kBatch = 4096;

// Allocates batches of short-lived cells; collections run as the heap decides.
void BM_HeapAllocate(benchmark::State& state) {
  const auto bytes = static_cast<std::size_t>(state.range(0));
  Heap heap;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      auto cell = heap.Allocate(kLeaf, bytes);
      benchmark::DoNotOptimize(cell);
    }
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  state.counters["collections"] = static_cast<double>(heap.Stats().collections);
}
BENCHMARK(BM_HeapAllocate)->Arg(32)->Arg(48)->Arg(64);

// The same batches with malloc, each freed after the batch.
void BM_MallocFree(benchmark::State& state) {
  const auto bytes = static_cast<std::size_t>(state.range(0));
  std::vector<void*> blocks(kBatch);
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      blocks[i] = std::malloc(bytes);
      benchmark::DoNotOptimize(blocks[i]);
    }
    for (void* p : blocks) std::free(p);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_MallocFree)->Arg(32)->Arg(48)->Arg(64);

// Medium and large cells (8-256 KiB and beyond), a batch at a time, beside malloc of the same
// sizes (calloc, since cells come zeroed). Counters report the bytes charged and committed for
// one live batch.
constexpr int kMediumBatch = 256;

void BM_HeapAllocateMedium(benchmark::State& state) {
  const auto bytes = static_cast<std::size_t>(state.range(0));
  Heap heap;
  RootedVector<void*> batch(heap);
  batch.resize(kMediumBatch);
  for (auto _ : state) {
    for (int i = 0; i < kMediumBatch; ++i) {
      auto cell = heap.Allocate(kLeaf, bytes);
      benchmark::DoNotOptimize(cell);
      batch[static_cast<std::size_t>(i)] = *cell;
    }
  }
  state.SetItemsProcessed(state.iterations() * kMediumBatch);
  // One batch live, the earlier ones swept.
  heap.Collect();
  heap.Collect();
  const auto charged = static_cast<double>(heap.Stats().liveBytes);
  const auto committed = static_cast<double>(heap.Stats().committedBytes);
  state.counters["charged/asked"] = charged / (static_cast<double>(bytes) * kMediumBatch);
  state.counters["committed/charged"] = committed / charged;
}
BENCHMARK(BM_HeapAllocateMedium)
    ->Arg(8208)
    ->Arg(16 << 10)
    ->Arg(40000)
    ->Arg(64 << 10)
    ->Arg(100000)
    ->Arg((256 << 10) - 64)
    ->Arg(300000);

void BM_CallocFreeMedium(benchmark::State& state) {
  const auto bytes = static_cast<std::size_t>(state.range(0));
  std::vector<void*> blocks(kMediumBatch);
  for (auto _ : state) {
    for (auto& b : blocks) {
      b = std::calloc(1, bytes);
      benchmark::DoNotOptimize(b);
    }
    state.PauseTiming();
    for (void* b : blocks) std::free(b);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kMediumBatch);
}
BENCHMARK(BM_CallocFreeMedium)
    ->Arg(8208)
    ->Arg(16 << 10)
    ->Arg(40000)
    ->Arg(64 << 10)
    ->Arg(100000)
    ->Arg((256 << 10) - 64)
    ->Arg(300000);

constexpr std::int64_t kLiveBytes = 100 << 20;
constexpr int kChains = 1024;

// A full collection (mark and sweep) of a heap holding 100 MiB of live 64-byte cells.
void BM_HeapCollect100MB(benchmark::State& state) {
  Heap heap;
  RootedVector<Link*> chains(heap);
  chains.resize(kChains);
  const std::int64_t count = kLiveBytes / 64;
  for (std::int64_t i = 0; i < count; ++i) {
    Link* link = heap.New<Link>().value();
    Link*& head = chains[static_cast<std::size_t>(i % kChains)];
    link->next = Value::Cell(head, Value::kTagObject);
    head = link;
  }
  heap.Collect();
  for (auto _ : state) heap.Collect();
  state.counters["liveMB"] = static_cast<double>(heap.Stats().liveBytes) / (1 << 20);
}
BENCHMARK(BM_HeapCollect100MB)->Unit(benchmark::kMillisecond);

// malloc of 100 MiB in 64-byte blocks and free of all of them.
void BM_MallocFree100MB(benchmark::State& state) {
  const std::int64_t count = kLiveBytes / 64;
  std::vector<void*> blocks(static_cast<std::size_t>(count));
  for (auto _ : state) {
    for (auto& b : blocks) {
      b = std::malloc(64);
      benchmark::DoNotOptimize(b);
    }
    for (void* b : blocks) std::free(b);
  }
}
BENCHMARK(BM_MallocFree100MB)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zolt::gc
