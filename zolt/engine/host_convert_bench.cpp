// Host value conversion on a tree of 10,000 records (each an object of an integer, a text, a
// double, a boolean, a list of two texts and a nested object of two values: 12 values a record):
// FromHost of the host tree and ToHostStrict of the script tree, in ns per value. The peer is
// node deep-copying the same structure inside its own heap with structuredClone and with
// JSON.parse(JSON.stringify(...)), the closest operations a JavaScript engine offers; its figure
// comes from a node process started once (`node_ns_per_value`, with `zolt_x` this engine's time
// over node's).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <utility>

#include "base/thread.h"
#include "zolt/engine/engine.h"
#include "zolt/engine/host_convert.h"
#include "zolt/gc/heap.h"

namespace {

using base::Dynamic;

constexpr int kRecords = 10000;
constexpr int kValuesPerRecord = 12;  // the record, 5 fields, 2 tags, the nested object and its 2
                                      // values, the tag list

Dynamic tree() {
  base::DynamicArray records;
  records.reserve(kRecords);
  for (int i = 0; i < kRecords; i++) {
    base::DynamicObject r;
    r.Set("id", Dynamic(i));
    r.Set("name", Dynamic("record number " + std::to_string(i)));
    r.Set("score", Dynamic(i * 0.25));
    r.Set("active", Dynamic(i % 3 == 0));
    r.Set("tags", Dynamic(base::DynamicArray{Dynamic("alpha"), Dynamic("beta")}));
    base::DynamicObject nested;
    nested.Set("x", Dynamic(i * 7));
    nested.Set("label", Dynamic("n" + std::to_string(i)));
    r.Set("nested", Dynamic(std::move(nested)));
    records.push_back(Dynamic(std::move(r)));
  }
  return Dynamic(std::move(records));
}

const char kNodeScript[] =
    "const recs = []; for (let i = 0; i < 10000; i++) recs.push({id: i, name: 'record number ' + i,"
    " score: i * 0.25, active: i % 3 === 0, tags: ['alpha', 'beta'], nested: {x: i * 7,"
    " label: 'n' + i}});"
    "function time(f) { for (let i = 0; i < 5; i++) f(); const t = process.hrtime.bigint();"
    " const n = 30; for (let i = 0; i < n; i++) f();"
    " return Number(process.hrtime.bigint() - t) / n / (10000 * 12); }"
    "console.log(time(() => structuredClone(recs)),"
    " time(() => JSON.parse(JSON.stringify(recs))));";

// node's ns per value for structuredClone and for the JSON round trip (0 when node is missing).
std::pair<double, double> nodeFigures() {
  static const std::pair<double, double> figures = [] {
    const std::string cmd = "node -e \"" + std::string(kNodeScript) + "\" 2>/dev/null";
    FILE* f = popen(cmd.c_str(), "r");
    if (f == nullptr) return std::pair<double, double>{0, 0};
    double a = 0, b = 0;
    if (std::fscanf(f, "%lf %lf", &a, &b) != 2) a = b = 0;
    pclose(f);
    return std::pair<double, double>{a, b};
  }();
  return figures;
}

void report(benchmark::State& state, double seconds) {
  const double ns = seconds * 1e9 / static_cast<double>(state.iterations()) /
                    (kRecords * kValuesPerRecord);
  state.counters["ns_per_value"] = ns;
  const auto [clone, json] = nodeFigures();
  if (clone > 0) {
    state.counters["node_clone_ns_per_value"] = clone;
    state.counters["node_json_ns_per_value"] = json;
    state.counters["zolt_x_clone"] = ns / clone;
  }
}

// Runs body(realm, state) on a thread with the engine's stack, timing only the body's loop.
template <typename Body>
void onEngine(benchmark::State& state, Body body) {
  double seconds = 0;
  auto th = base::StartThread(base::kLargeStack, [&] {
    zolt::gc::Heap heap;
    auto realm = zolt::engine::NewRealmWith(heap);
    if (!realm) {
      state.SkipWithError("realm");
      return;
    }
    seconds = body(**realm);
  });
  if (th) th->Join();
  report(state, seconds);
}

void BM_FromHost(benchmark::State& state) {
  const Dynamic t = tree();
  onEngine(state, [&](zolt::engine::Realm& realm) {
    double s = 0;
    for (auto _ : state) {
      const auto start = std::chrono::steady_clock::now();
      auto v = zolt::engine::FromHost(realm, t);
      s += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (!v) state.SkipWithError(v.error().message().c_str());
      benchmark::DoNotOptimize(v);
    }
    return s;
  });
}
BENCHMARK(BM_FromHost)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ToHost(benchmark::State& state) {
  const Dynamic t = tree();
  onEngine(state, [&](zolt::engine::Realm& realm) {
    auto v = zolt::engine::FromHost(realm, t);
    if (!v) {
      state.SkipWithError(v.error().message().c_str());
      return 0.0;
    }
    zolt::gc::Rooted<zolt::engine::Value> keep(realm.heap(), *v);
    double s = 0;
    for (auto _ : state) {
      const auto start = std::chrono::steady_clock::now();
      auto h = zolt::engine::ToHostStrict(realm, keep.Get());
      s += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (!h) state.SkipWithError(h.error().message().c_str());
      benchmark::DoNotOptimize(h);
    }
    return s;
  });
}
BENCHMARK(BM_ToHost)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
