// Map, Set, WeakMap and structuredClone speed: the ordered table beside absl::flat_hash_map on
// set, get, delete and iteration of 10^3 and 10^6 number keys, and scripts (numbers, strings and
// objects as keys, WeakMap, cloning a graph of about 1 MB) beside node --jitless, started as a
// process in the same run (its time is its run minus its start-up on an empty script).
#include <absl/container/flat_hash_map.h>

#include "zolt/engine/builtin_collection.h"
#include "zolt/engine/script_bench.h"
#include "zolt/gc/handles.h"

namespace zolt::engine {
namespace {

// ---- the table against a flat hash map ----

void tableOps(benchmark::State& state) {
  const auto n = static_cast<int>(state.range(0));
  gc::Heap heap;
  for (auto _ : state) {
    gc::Rooted<CollCell*> cell(heap, newCollCell(heap));
    Collection& c = cell.Get()->c;
    for (int i = 0; i < n; i++) c.set(heap, object::NumberValue(i), object::NumberValue(i));
    double sum = 0;
    Value v;
    for (int i = 0; i < n; i++) {
      if (c.get(object::NumberValue(i), v)) sum += object::AsNumber(v);
    }
    CollCursor cur = CollCursor::Open(heap, c);
    Value k;
    while (cur.next(k, v)) sum += object::AsNumber(k);
    for (int i = 0; i < n; i += 2) c.remove(heap, object::NumberValue(i));
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void flatHashMapOps(benchmark::State& state) {
  const auto n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    absl::flat_hash_map<double, double> m;
    for (int i = 0; i < n; i++) m[i] = i;
    double sum = 0;
    for (int i = 0; i < n; i++) {
      if (auto it = m.find(i); it != m.end()) sum += it->second;
    }
    for (const auto& [k, v] : m) sum += k;
    for (int i = 0; i < n; i += 2) m.erase(i);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

BENCHMARK(tableOps)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(flatHashMapOps)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// ---- scripts beside node --jitless ----

using namespace scriptbench;

#define ZOLT_MAP_OPS(N, KEY)                                                                \
  "(function () { var n = " N "; var keys = []; for (var i = 0; i < n; i++) keys.push(" KEY \
  "); var m = new Map(); for (var i = 0; i < n; i++) m.set(keys[i], i); var s = 0;"         \
  "for (var i = 0; i < n; i++) s += m.get(keys[i]); for (var [k, v] of m) s += v;"          \
  "for (var i = 0; i < n; i += 2) m.delete(keys[i]); return s + m.size; })()"

const char* const kNumbers1e3 = ZOLT_MAP_OPS("1000", "i * 1.5");
const char* const kNumbers1e6 = ZOLT_MAP_OPS("1000000", "i * 1.5");
const char* const kStrings1e3 = ZOLT_MAP_OPS("1000", "'k' + i");
const char* const kStrings1e6 = ZOLT_MAP_OPS("1000000", "'k' + i");
const char* const kObjects1e3 = ZOLT_MAP_OPS("1000", "{i: i}");
const char* const kObjects1e6 = ZOLT_MAP_OPS("1000000", "{i: i}");
#undef ZOLT_MAP_OPS

const char* const kWeakMap =
    "(function () { var keys = []; for (var i = 0; i < 100000; i++) keys.push({i: i});"
    "var w = new WeakMap(); for (var k of keys) w.set(k, k.i); var s = 0;"
    "for (var r = 0; r < 5; r++) for (var k of keys) s += w.get(k); return s; })()";

// About 1 MB of objects, arrays and strings with shared references, cloned five times.
const char* const kClone =
    "(function () { var shared = {tag: 'shared'}; var g = [];"
    "for (var i = 0; i < 8000; i++) g.push({id: i, name: 'item ' + i, tags: ['a', 'b', i],"
    " ref: shared, nested: {x: i / 3, y: [i, i + 1]}});"
    "var n = 0; for (var r = 0; r < 5; r++) n += structuredClone(g).length; return n; })()";

ZOLT_SCRIPT_BENCH(map_numbers_1e3, kNumbers1e3)
ZOLT_SCRIPT_BENCH(map_numbers_1e6, kNumbers1e6)
ZOLT_SCRIPT_BENCH(map_strings_1e3, kStrings1e3)
ZOLT_SCRIPT_BENCH(map_strings_1e6, kStrings1e6)
ZOLT_SCRIPT_BENCH(map_objects_1e3, kObjects1e3)
ZOLT_SCRIPT_BENCH(map_objects_1e6, kObjects1e6)
ZOLT_SCRIPT_BENCH(weakmap, kWeakMap)
ZOLT_SCRIPT_BENCH(structured_clone, kClone)

}  // namespace
}  // namespace zolt::engine
