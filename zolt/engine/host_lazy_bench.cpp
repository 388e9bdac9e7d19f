// A hook round trip with lazy host values on and off: a host tree of 10 MB of JSON text
// (records in a list of maps under a map) goes to a script function, which reads one field and
// returns its argument, and the result comes back to the host with ToHostStrict. With lazy
// values the tree is wrapped, one path is materialised and the untouched root comes back as the
// host's own map; without, the whole tree is converted both ways. The peer is node receiving the
// same tree as JSON text, reading the field and writing the text back (`node_ms`), the exchange a
// worker without shared host values would make.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "base/thread.h"
#include "zolt/compiler/compiler_testing.h"
#include "zolt/engine/engine.h"
#include "zolt/engine/host_convert.h"
#include "zolt/engine/host_lazy.h"
#include "zolt/gc/heap.h"

namespace {

using base::Dynamic;
using zolt::engine::HostAnyList;
using zolt::engine::HostAnyMap;
using zolt::engine::HostMapList;
using zolt::engine::HostTextList;

constexpr int kRecords = 58000;  // about 172 bytes of JSON each: 10 MB

std::shared_ptr<const HostAnyMap> tree() {
  HostMapList records;
  records.reserve(kRecords);
  for (int i = 0; i < kRecords; i++) {
    HostAnyMap r;
    r["id"] = Dynamic(i);
    r["name"] = Dynamic("record number " + std::to_string(i));
    r["score"] = Dynamic(i * 0.25);
    r["active"] = Dynamic(i % 3 == 0);
    r["tags"] = Dynamic::Box(std::make_shared<const HostTextList>(HostTextList{"alpha", "beta", "gamma"}));
    r["series"] = Dynamic::Box(std::make_shared<const HostAnyList>(
        HostAnyList{Dynamic(i), Dynamic(i + 1), Dynamic(i * 0.5), Dynamic(i + 2)}));
    r["owner"] = Dynamic("team-" + std::to_string(i % 17) + "@example.invalid");
    records.push_back(std::make_shared<const HostAnyMap>(std::move(r)));
  }
  HostAnyMap root;
  root["records"] = Dynamic::Box(std::make_shared<const HostMapList>(std::move(records)));
  root["title"] = Dynamic("metrics");
  return std::make_shared<const HostAnyMap>(std::move(root));
}

const char kHook[] = "function hook(x) { globalThis.seen = x.records[kRecords - 1].name; return x; }";

const char kNodeScript[] =
    "const recs = []; for (let i = 0; i < 58000; i++) recs.push({active: i % 3 === 0, id: i,"
    " name: 'record number ' + i, owner: 'team-' + (i % 17) + '@example.invalid',"
    " score: i * 0.25, series: [i, i + 1, i * 0.5, i + 2], tags: ['alpha', 'beta', 'gamma']});"
    "const text = JSON.stringify({records: recs, title: 'metrics'});"
    "function once() { const x = JSON.parse(text); globalThis.seen = x.records[57999].name;"
    " return JSON.stringify(x); }"
    "for (let i = 0; i < 3; i++) once(); const t = process.hrtime.bigint(); const n = 10;"
    "for (let i = 0; i < n; i++) once();"
    "console.log(Number(process.hrtime.bigint() - t) / n / 1e6, text.length);";

double nodeMillis() {
  static const double ms = [] {
    const std::string cmd = "node -e \"" + std::string(kNodeScript) + "\" 2>/dev/null";
    FILE* f = popen(cmd.c_str(), "r");
    if (f == nullptr) return 0.0;
    double a = 0, bytes = 0;
    if (std::fscanf(f, "%lf %lf", &a, &bytes) != 2) a = 0;
    pclose(f);
    return a;
  }();
  return ms;
}

void roundTrip(benchmark::State& state, bool lazy) {
  const Dynamic input = Dynamic::Box(tree());
  double seconds = 0;
  auto th = base::StartThread(base::kLargeStack, [&] {
    zolt::gc::Heap heap;
    auto made = zolt::engine::NewRealmWith(heap);
    if (!made) {
      state.SkipWithError("realm");
      return;
    }
    zolt::engine::Realm& realm = **made;
    zolt::engine::SetLazyHostValues(realm, lazy);
    const std::string src = "var kRecords = " + std::to_string(kRecords) + "; " + kHook;
    auto compiled = zolt::compiler::testing::compileSource(src, false);
    if (!compiled || !zolt::engine::RunScript(realm, *compiled)) {
      state.SkipWithError("hook");
      return;
    }
    auto [hook, found] = realm.GetGlobal("hook");
    zolt::gc::Rooted<zolt::engine::Value> fn(heap, hook);
    for (auto _ : state) {
      const auto start = std::chrono::steady_clock::now();
      auto in = zolt::engine::FromHost(realm, input);
      if (!in) {
        state.SkipWithError(in.error().message().c_str());
        break;
      }
      const zolt::engine::Value arg = *in;
      auto out = zolt::engine::CallObject(realm, fn.Get(), zolt::object::Undefined(), {&arg, 1});
      if (!out) {
        state.SkipWithError(out.error().message().c_str());
        break;
      }
      auto back = zolt::engine::ToHostStrict(realm, *out);
      seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (!back) state.SkipWithError(back.error().message().c_str());
      benchmark::DoNotOptimize(back);
    }
  });
  if (th) th->Join();
  const double ms = seconds * 1e3 / static_cast<double>(std::max<std::int64_t>(1, state.iterations()));
  state.counters["ms_per_trip"] = ms;
  if (const double node = nodeMillis(); node > 0) {
    state.counters["node_ms"] = node;
    state.counters["zolt_x_node"] = ms / node;
  }
}

void BM_HookRoundTripLazy(benchmark::State& state) { roundTrip(state, true); }
void BM_HookRoundTripEager(benchmark::State& state) { roundTrip(state, false); }
BENCHMARK(BM_HookRoundTripLazy)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HookRoundTripEager)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
