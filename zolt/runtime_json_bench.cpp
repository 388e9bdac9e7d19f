// The host JSON entry points beside node on the benchmark documents: ParseJSON of the document
// (five parses per run; node: five JSON.parse of the text), and AppendJSON of the parsed value
// (one parse, then five appends into a cleared buffer; node: one JSON.parse, then five
// JSON.stringify encoded to UTF-8 bytes). Bytes/s counts the document once per parse or append,
// over the wall clock (the work runs on a thread of its own, as the peers run in processes).
#include <benchmark/benchmark.h>

#include <chrono>

#include "zolt/engine/script_bench.h"
#include "zolt/zolt.h"

namespace zolt {
namespace {

using engine::scriptbench::dataText;
using engine::scriptbench::engineSeconds;
using engine::scriptbench::kNodeJitless;
using engine::scriptbench::Peer;
using engine::scriptbench::runPeer;
using BenchScript = engine::scriptbench::Script;

const Peer kNode{"node", "var print = console.log;\n", true};

enum class HostOp { Parse, Append };

void runHost(benchmark::State& state, const BenchScript& script, HostOp op) {
  const std::string doc = dataText(script.documentFile);
  if (doc.empty()) {
    state.SkipWithError("benchmark data not found (set DORVEL_BENCH_DATA)");
    return;
  }
  double total = 0;
  std::int64_t runs = 0;
  auto th = base::StartThread(base::kLargeStack, [&] {
    auto rt = NewRuntime();
    if (!rt) return;
    std::string buf;
    for (auto _ : state) {
      const auto start = std::chrono::steady_clock::now();
      bool ok = true;
      if (op == HostOp::Parse) {
        for (int i = 0; i < 5 && ok; i++) ok = (*rt)->ParseJSON(doc).has_value();
      } else {
        auto v = (*rt)->ParseJSON(doc);
        ok = v.has_value();
        for (int i = 0; i < 5 && ok; i++) {
          buf.clear();
          ok = (*rt)->AppendJSON(buf, *v).has_value();
        }
        benchmark::DoNotOptimize(buf.data());
      }
      total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      runs++;
      if (!ok) {
        state.SkipWithError("the host call failed");
        break;
      }
    }
  });
  if (th) th->Join();
  if (runs > 0) engineSeconds()[script.name] = total / static_cast<double>(runs);
  state.SetBytesProcessed(state.iterations() * script.documentUses *
                          static_cast<std::int64_t>(doc.size()));
}

#define ZOLT_HOST_JSON(id, OP, PEER_SRC, FILE, USES)                             \
  const BenchScript id{#id, "", "", FILE, PEER_SRC, 1, USES};                    \
  BENCHMARK_CAPTURE(runHost, id, id, HostOp::OP)                                 \
      ->UseRealTime()                                                            \
      ->Unit(benchmark::kMillisecond);                                           \
  BENCHMARK_CAPTURE(runPeer, id##_node, id, kNode, nullptr)                      \
      ->UseManualTime()                                                          \
      ->Iterations(3)                                                            \
      ->Unit(benchmark::kMillisecond);                                           \
  BENCHMARK_CAPTURE(runPeer, id##_node_jitless, id, kNodeJitless, nullptr)       \
      ->UseManualTime()                                                          \
      ->Iterations(3)                                                            \
      ->Unit(benchmark::kMillisecond);

#define ZOLT_PARSE_PEER \
  "var n = 0; for (var r = 0; r < 5; r++) n += JSON.parse(text) !== null ? 1 : 0;"
#define ZOLT_APPEND_PEER             \
  "var o = JSON.parse(text), n = 0;" \
  " for (var r = 0; r < 5; r++) n += Buffer.from(JSON.stringify(o), 'utf8').length;"

ZOLT_HOST_JSON(host_parse_twitter, Parse, ZOLT_PARSE_PEER, "json/twitter.json", 5)
ZOLT_HOST_JSON(host_parse_citm, Parse, ZOLT_PARSE_PEER, "json/citm_catalog.json", 5)
ZOLT_HOST_JSON(host_parse_canada, Parse, ZOLT_PARSE_PEER, "json/canada.json", 5)
ZOLT_HOST_JSON(host_append_twitter, Append, ZOLT_APPEND_PEER, "json/twitter.json", 6)
ZOLT_HOST_JSON(host_append_citm, Append, ZOLT_APPEND_PEER, "json/citm_catalog.json", 6)
ZOLT_HOST_JSON(host_append_canada, Append, ZOLT_APPEND_PEER, "json/canada.json", 6)

}  // namespace
}  // namespace zolt
