// Decoding script values into typed host destinations: the runtime's Unmarshal and ToHostInto
// (the direct decoder) beside the JSON text path they fall back to (AppendJSON, or ToHost and the
// JSON library's writer, then the library's reader), on records of a few kinds, script-made or
// untouched lazy host values. ns/value counts every JSON value of the decoded data.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/dynamic.h"
#include "base/type_desc.h"
#include "pellam/json/json.h"
#include "zolt/zolt.h"

namespace zolt {

struct BenchFlat {
  std::int64_t id = 0;
  std::string name;
  double score = 0;
  bool active = false;
  std::vector<std::string> tags;
};
BASE_DESCRIBE(BenchFlat, BASE_FIELD(id, "id"), BASE_FIELD(name, "name"), BASE_FIELD(score, "score"),
              BASE_FIELD(active, "active"), BASE_FIELD(tags, "tags"))

struct BenchUser {
  std::int32_t id = 0;
  std::string name;
  std::string email;
};
BASE_DESCRIBE(BenchUser, BASE_FIELD(id, "id"), BASE_FIELD(name, "name"), BASE_FIELD(email, "email"))

struct BenchItem {
  std::string sku;
  std::uint32_t qty = 0;
  double price = 0;
};
BASE_DESCRIBE(BenchItem, BASE_FIELD(sku, "sku"), BASE_FIELD(qty, "qty"), BASE_FIELD(price, "price"))

struct BenchOrder {
  BenchUser user;
  std::vector<BenchItem> items;
  std::map<std::string, std::string> meta;
};
BASE_DESCRIBE(BenchOrder, BASE_FIELD(user, "user"), BASE_FIELD(items, "items"),
              BASE_FIELD(meta, "meta"))

namespace {

struct Data {
  const char* src;
  std::int64_t values;  // JSON values in the data
  bool lazy = false;    // src reads the global h, a lazy host value of lazyRecords()
};

// The flat records as a host tree: a list of 1000 maps (10 values each), the tags a list of texts.
base::Dynamic lazyRecords() {
  HostMapList list;
  for (int i = 0; i < 1000; ++i) {
    HostAnyMap m;
    m["id"] = base::Dynamic(static_cast<long long>(i));
    m["name"] = base::Dynamic("user" + std::to_string(i));
    m["score"] = base::Dynamic(i * 0.25);
    m["active"] = base::Dynamic(i % 2 == 0);
    m["tags"] = base::Dynamic::Box(
        std::make_shared<const HostTextList>(HostTextList{"a", "b" + std::to_string(i), "c"}));
    list.push_back(std::make_shared<const HostAnyMap>(std::move(m)));
  }
  return base::Dynamic::Box(std::make_shared<const HostMapList>(std::move(list)));
}

// 1000 flat records (10 values each), 200 orders (31 values each), 10000 numbers.
const Data kFlat{
    "Array.from({length: 1000}, (_, i) => ({id: i, name: 'user' + i, score: i * 0.25, "
    "active: i % 2 === 0, tags: ['a', 'b' + i, 'c']}))",
    1000 * 10 + 1};
const Data kOrders{
    "Array.from({length: 200}, (_, i) => ({user: {id: i, name: 'n' + i, email: i + '@x.org'}, "
    "items: Array.from({length: 5}, (_, j) => ({sku: 'S' + j, qty: j, price: j + 0.5})), "
    "meta: {src: 'web', ref: 'r' + i}}))",
    200 * 31 + 1};
const Data kNumbers{"Array.from({length: 10000}, (_, i) => i * 1.5)", 10001};
// The same records untouched behind a lazy host value, and inside a script object.
const Data kLazy{"h", 1000 * 10 + 1, true};
const Data kLazyInside{"({n: 1, records: h})", 1000 * 10 + 3, true};

enum class Path { kDirect, kText };

template <typename T>
void decode(benchmark::State& state, const Data& data, bool host, Path path) {
  auto rt = NewRuntime();
  if (!rt) {
    state.SkipWithError("runtime");
    return;
  }
  if (data.lazy) {
    if (auto st = (*rt)->SetGlobal("h", lazyRecords()); !st) {
      state.SkipWithError("SetGlobal");
      return;
    }
  }
  auto s = CompileScriptWith("bench.js", data.src);
  auto v = s ? (*rt)->RunScript(*s) : base::Result<Value>(std::unexpected(s.error()));
  if (!v) {
    state.SkipWithError("script");
    return;
  }
  const base::TypeDesc* t = base::TypeOf<T*>();
  for (auto _ : state) {
    T out{};
    base::Status st;
    if (path == Path::kDirect) {
      st = host ? (*rt)->ToHostInto(*v, &out) : (*rt)->Unmarshal(*v, &out);
    } else if (host) {
      auto h = (*rt)->ToHost(*v);
      auto text = pellam::json::Marshal(*h);
      st = pellam::json::UnmarshalValue(*text, t, &out);
    } else {
      std::string text;
      st = (*rt)->AppendJSON(text, *v);
      if (st) st = pellam::json::UnmarshalValue(text, t, &out);
    }
    if (!st) {
      state.SkipWithError(st.error().message().c_str());
      break;
    }
    benchmark::DoNotOptimize(out);
  }
  state.counters["ns/value"] = benchmark::Counter(
      static_cast<double>(data.values) * 1e-9,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

#define DECODE_BENCH(Name, Type, data)                      \
  void BM_Unmarshal_##Name##_Direct(benchmark::State& s) {  \
    decode<Type>(s, data, false, Path::kDirect);            \
  }                                                         \
  void BM_Unmarshal_##Name##_Text(benchmark::State& s) {    \
    decode<Type>(s, data, false, Path::kText);              \
  }                                                         \
  void BM_ToHostInto_##Name##_Direct(benchmark::State& s) { \
    decode<Type>(s, data, true, Path::kDirect);             \
  }                                                         \
  void BM_ToHostInto_##Name##_Text(benchmark::State& s) {   \
    decode<Type>(s, data, true, Path::kText);               \
  }                                                         \
  BENCHMARK(BM_Unmarshal_##Name##_Direct);                  \
  BENCHMARK(BM_Unmarshal_##Name##_Text);                    \
  BENCHMARK(BM_ToHostInto_##Name##_Direct);                 \
  BENCHMARK(BM_ToHostInto_##Name##_Text);

DECODE_BENCH(Flat, std::vector<BenchFlat>, kFlat)
DECODE_BENCH(Orders, std::vector<BenchOrder>, kOrders)
DECODE_BENCH(Numbers, std::vector<double>, kNumbers)
DECODE_BENCH(FlatDynamic, base::Dynamic, kFlat)
DECODE_BENCH(LazyDynamic, base::Dynamic, kLazy)
DECODE_BENCH(LazyInsideDynamic, base::Dynamic, kLazyInside)

}  // namespace
}  // namespace zolt
