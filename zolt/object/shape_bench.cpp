// Object-model property benchmarks beside absl::flat_hash_map on the same keys: lookups on
// shapes of 4, 8, 9 and 64 properties, adds along existing and new transitions, and Get/Set on
// shape-mode and dictionary-mode objects.
#include <absl/container/flat_hash_map.h>
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "zolt/object/object_testing.h"
#include "zolt/object/realm.h"

namespace zolt::object {
namespace {

struct KeyHash {
  std::size_t operator()(const PropertyKey& k) const {
    return absl::Hash<std::pair<void*, std::uint64_t>>()({k.Value().ptr, k.Value().bits});
  }
};
using PeerMap = absl::flat_hash_map<PropertyKey, Value, KeyHash>;

struct BenchRealm {
  gc::Heap heap;
  testing::TestHooks hooks;
  Realm realm{heap, hooks};
  std::vector<PropertyKey> keys;
  explicit BenchRealm(int n) {
    for (int i = 0; i < n; ++i) keys.push_back(realm.Key("prop" + std::to_string(i)));
  }
};

void BM_ShapeLookup(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  BenchRealm b(n);
  gc::Rooted<Object*> o(b.heap, b.realm.NewObject());
  for (int i = 0; i < n; ++i) o->addNamed(b.realm, b.keys[i], IntValue(i), AttrDefault);
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(o->lookupNamed(b.realm, b.keys[i]).value);
    i = i + 1 == n ? 0 : i + 1;
  }
}
BENCHMARK(BM_ShapeLookup)->Arg(4)->Arg(8)->Arg(9)->Arg(64);

void BM_PeerLookup(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  BenchRealm b(n);
  PeerMap m;
  for (int i = 0; i < n; ++i) m.emplace(b.keys[i], IntValue(i));
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(m.find(b.keys[i])->second);
    i = i + 1 == n ? 0 : i + 1;
  }
}
BENCHMARK(BM_PeerLookup)->Arg(4)->Arg(8)->Arg(9)->Arg(64);

// Eight properties onto a fresh object, along transitions made by the first object.
void BM_AddExistingTransitions(benchmark::State& state) {
  BenchRealm b(8);
  for (auto _ : state) {
    Object* o = b.realm.NewObject();
    for (int i = 0; i < 8; ++i) o->addNamed(b.realm, b.keys[i], IntValue(i), AttrDefault);
    benchmark::DoNotOptimize(o);
  }
}
BENCHMARK(BM_AddExistingTransitions);

// Eight properties onto an object of a new prototype: every shape is new.
void BM_AddNewTransitions(benchmark::State& state) {
  BenchRealm b(8);
  for (auto _ : state) {
    Object* o = b.realm.NewObjectWithProto(b.realm.NewObject());
    for (int i = 0; i < 8; ++i) o->addNamed(b.realm, b.keys[i], IntValue(i), AttrDefault);
    benchmark::DoNotOptimize(o);
  }
}
BENCHMARK(BM_AddNewTransitions);

void BM_PeerInsert8(benchmark::State& state) {
  BenchRealm b(8);
  for (auto _ : state) {
    PeerMap m;
    for (int i = 0; i < 8; ++i) m.emplace(b.keys[i], IntValue(i));
    benchmark::DoNotOptimize(m);
  }
}
BENCHMARK(BM_PeerInsert8);

// Get then Set of each of 16 properties; range(0) 1 puts the object in dictionary mode.
void BM_GetSet(benchmark::State& state) {
  BenchRealm b(17);
  gc::Rooted<Object*> o(b.heap, b.realm.NewObject());
  for (int i = 0; i < 17; ++i) o->addNamed(b.realm, b.keys[i], IntValue(i), AttrDefault);
  if (state.range(0) == 1) o->Delete(b.realm, b.keys[0]);
  int i = 1;
  for (auto _ : state) {
    auto v = o->GetProp(b.realm, b.keys[i]);
    benchmark::DoNotOptimize(o->Set(b.realm, b.keys[i], *v, o->AsValue()));
    i = i == 16 ? 1 : i + 1;
  }
  state.SetLabel(o->IsDictionaryMode() ? "dictionary" : "shape");
}
BENCHMARK(BM_GetSet)->Arg(0)->Arg(1);

void BM_PeerGetSet(benchmark::State& state) {
  BenchRealm b(17);
  PeerMap m;
  for (int i = 0; i < 17; ++i) m.emplace(b.keys[i], IntValue(i));
  int i = 1;
  for (auto _ : state) {
    auto it = m.find(b.keys[i]);
    Value v = it->second;
    benchmark::DoNotOptimize(m[b.keys[i]] = v);
    i = i == 16 ? 1 : i + 1;
  }
}
BENCHMARK(BM_PeerGetSet);

}  // namespace
}  // namespace zolt::object
