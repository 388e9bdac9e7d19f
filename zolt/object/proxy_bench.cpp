// Proxy and arguments-object reads beside their ordinary counterparts in the same run: a get
// through a proxy without traps against a get on the target itself, and an element read of a
// mapped arguments object against the same read on a plain array.
#include <benchmark/benchmark.h>

#include "zolt/gc/handles.h"
#include "zolt/object/arguments.h"
#include "zolt/object/object_testing.h"
#include "zolt/object/proxy.h"
#include "zolt/object/realm.h"

namespace zolt::object {
namespace {

struct BenchRealm {
  gc::Heap heap;
  testing::TestHooks hooks;
  Realm realm{heap, hooks};
};

void BM_OrdinaryGet(benchmark::State& state) {
  BenchRealm b;
  gc::Rooted<Object*> o(b.heap, b.realm.NewObject());
  const PropertyKey k = b.realm.Key("x");
  o->addNamed(b.realm, k, IntValue(1), AttrDefault);
  for (auto _ : state) {
    auto r = o->Get(b.realm, k, o->AsValue());
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_OrdinaryGet);

void BM_TrapFreeProxyGet(benchmark::State& state) {
  BenchRealm b;
  gc::Rooted<Object*> target(b.heap, b.realm.NewObject());
  const PropertyKey k = b.realm.Key("x");
  target->addNamed(b.realm, k, IntValue(1), AttrDefault);
  gc::Rooted<Object*> p(b.heap, NewProxy(b.realm, target, b.realm.NewObject(), false));
  for (auto _ : state) {
    auto r = p->Get(b.realm, k, p->AsValue());
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_TrapFreeProxyGet);

void BM_ArrayElementGet(benchmark::State& state) {
  BenchRealm b;
  gc::Rooted<Object*> a(b.heap, b.realm.NewArray(3));
  for (std::uint32_t i = 0; i < 3; ++i) a->addIndex(b.realm, i, IntValue(i), AttrDefault);
  for (auto _ : state) {
    auto r = a->Get(b.realm, IndexKey(1), a->AsValue());
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_ArrayElementGet);

void BM_MaterialisedArgumentsGet(benchmark::State& state) {
  BenchRealm b;
  const Value args[3] = {IntValue(0), IntValue(1), IntValue(2)};
  gc::Rooted<Object*> a(b.heap, NewArguments(b.realm, args));
  for (auto _ : state) {
    auto r = a->Get(b.realm, IndexKey(1), a->AsValue());
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_MaterialisedArgumentsGet);

void BM_NewArguments(benchmark::State& state) {
  BenchRealm b;
  const Value args[3] = {IntValue(0), IntValue(1), IntValue(2)};
  for (auto _ : state) benchmark::DoNotOptimize(NewArguments(b.realm, args));
}
BENCHMARK(BM_NewArguments);

}  // namespace
}  // namespace zolt::object
