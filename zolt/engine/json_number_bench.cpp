// JSON and number text beside node and node --jitless: JSON.parse of the twitter,
// citm_catalog, canada and gsoc-2018 documents of the shared benchmark data (preloaded as `text`;
// five parses per run, so that node's time stands clear of its start-up noise), JSON.stringify
// of the parsed documents (one parse, then ten stringifies; bytes/s counts the document once per
// parse or stringify), and the number formatters and parsers.
#include "zolt/engine/script_bench.h"

namespace {

using namespace zolt::engine::scriptbench;

const Peer kNode{"node", "var print = console.log;\n", true};

// The JSON scripts also beside node with its compilers on.
#define ZOLT_WITH_NODE(id)                                                                     \
  BENCHMARK_CAPTURE(runPeer, id##_node, id, kNode, nullptr)                                    \
      ->UseManualTime()                                                                        \
      ->Iterations(3)                                                                          \
      ->Unit(benchmark::kMillisecond);

#define ZOLT_JSON_PARSE(id, FILE)                                                              \
  ZOLT_SCRIPT_BENCH(id,                                                                        \
                    "(function () { var n = 0; for (var r = 0; r < 5; r++)"                    \
                    " n += JSON.parse(text) !== null ? 1 : 0; return n; })();",                \
                    "", FILE, "", 1, 5)                                                           \
  ZOLT_WITH_NODE(id)
ZOLT_JSON_PARSE(json_parse_twitter, "json/twitter.json")
ZOLT_JSON_PARSE(json_parse_citm, "json/citm_catalog.json")
ZOLT_JSON_PARSE(json_parse_canada, "json/canada.json")
// ASCII throughout, with many escaped strings: read as bytes.
ZOLT_JSON_PARSE(json_parse_gsoc, "json/gsoc-2018.json")
#undef ZOLT_JSON_PARSE

#define ZOLT_JSON_STRINGIFY(id, FILE)                                                          \
  ZOLT_SCRIPT_BENCH(id,                                                                        \
                    "(function () { var o = JSON.parse(text), n = 0;"                          \
                    " for (var r = 0; r < 10; r++) n += JSON.stringify(o).length; return n; })();", \
                    "", FILE, "", 1, 11)                                                          \
  ZOLT_WITH_NODE(id)
ZOLT_JSON_STRINGIFY(json_stringify_twitter_x10, "json/twitter.json")
ZOLT_JSON_STRINGIFY(json_stringify_citm_x10, "json/citm_catalog.json")
ZOLT_JSON_STRINGIFY(json_stringify_canada_x10, "json/canada.json")
ZOLT_JSON_STRINGIFY(json_stringify_gsoc_x10, "json/gsoc-2018.json")
#undef ZOLT_JSON_STRINGIFY

ZOLT_SCRIPT_BENCH(number_to_fixed,
                  "(function () { var s = 0; for (var i = 0; i < 300000; i++) {"
                  " s += (i * 1.37).toFixed(2).length + (i / 7).toFixed(10).length; } return s; })();")
ZOLT_SCRIPT_BENCH(number_to_precision_exponential,
                  "(function () { var s = 0; for (var i = 1; i < 200000; i++) {"
                  " s += (i / 3).toPrecision(6).length + (i * 1e10 / 7).toExponential(4).length; }"
                  " return s; })();")
ZOLT_SCRIPT_BENCH(number_to_string,
                  "(function () { var s = 0; for (var i = 0; i < 300000; i++) {"
                  " s += String(i * 1.37).length + String(i / 7).length + (i * 0.1).toString(16).length; }"
                  " return s; })();")
ZOLT_SCRIPT_BENCH(number_parse,
                  "(function () { var t = []; for (var i = 0; i < 1000; i++) t.push(String(i / 7), String(i * 1e21 / 3), '0x' + i.toString(16));"
                  " var s = 0; for (var r = 0; r < 100; r++) for (var i = 0; i < t.length; i++)"
                  " s += parseFloat(t[i]) + Number(t[i]) + parseInt(t[i]); return s; })();")

}  // namespace
