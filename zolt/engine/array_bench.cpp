// Arrays beside node --jitless and duk: sorts of 10^5 and 10^6 numbers (with a comparator, the
// default string order, presorted and reversed input), push/pop, map/filter/reduce, join, the
// search methods; and the DeltaBlue, RayTrace and Splay suites of the V8 benchmark suite
// version 7 (read in place from the shared benchmark data), whose scores are compared as
// `zolt_x` = the peer's score divided by this engine's (above 1: slower than the peer).
#include "zolt/engine/script_bench.h"

namespace {

using namespace zolt::engine::scriptbench;

#define ZOLT_ARR_FILL(N)                                                                      \
  "var n = " N ", a = new Array(n), x = 12345; for (var i = 0; i < n; i++) "                  \
  "{ x = (x * 1103515245 + 12345) % 2147483648; a[i] = x % 1000000; } "
#define ZOLT_ARR_SORT(id, N, PREP, CALL)                                                        \
  ZOLT_SCRIPT_BENCH_DUK(id, "(function () { " ZOLT_ARR_FILL(N) PREP " a.sort(" CALL ");"      \
                            " return a[0] + a[n - 1]; })();")
#define ZOLT_ARR_CMP "function (p, q) { return p - q; }"

ZOLT_ARR_SORT(sort_comparator_1e5, "100000", "", ZOLT_ARR_CMP)
ZOLT_ARR_SORT(sort_comparator_1e6, "1000000", "", ZOLT_ARR_CMP)
ZOLT_ARR_SORT(sort_default_1e5, "100000", "", "")
ZOLT_ARR_SORT(sort_default_1e6, "1000000", "", "")
ZOLT_ARR_SORT(sort_presorted_1e5, "100000", "a.sort(" ZOLT_ARR_CMP ");", ZOLT_ARR_CMP)
ZOLT_ARR_SORT(sort_presorted_1e6, "1000000", "a.sort(" ZOLT_ARR_CMP ");", ZOLT_ARR_CMP)
ZOLT_ARR_SORT(sort_reversed_1e5, "100000", "a.sort(function (p, q) { return q - p; });", ZOLT_ARR_CMP)
ZOLT_ARR_SORT(sort_reversed_1e6, "1000000", "a.sort(function (p, q) { return q - p; });", ZOLT_ARR_CMP)

ZOLT_SCRIPT_BENCH_DUK(push_pop,
                      "(function () { var s = 0; for (var r = 0; r < 20; r++) { var a = [];"
                      " for (var i = 0; i < 100000; i++) a.push(i);"
                      " while (a.length > 0) s += a.pop(); } return s; })();")
ZOLT_SCRIPT_BENCH_DUK(map_filter_reduce,
                      "(function () { " ZOLT_ARR_FILL("50000")
                      "var s = 0; for (var r = 0; r < 20; r++) { s += a.map(function (v) { return v * 2; })"
                      ".filter(function (v) { return v % 3 === 0; })"
                      ".reduce(function (p, v) { return p + v; }, 0); } return s; })();")
ZOLT_SCRIPT_BENCH_DUK(for_each_some_every,
                      "(function () { " ZOLT_ARR_FILL("50000")
                      "var s = 0; for (var r = 0; r < 20; r++) { a.forEach(function (v) { s += v; });"
                      " if (a.some(function (v) { return v < 0; })) s++;"
                      " if (a.every(function (v) { return v >= 0; })) s++; } return s; })();")
ZOLT_SCRIPT_BENCH_DUK(index_of_includes,
                      "(function () { " ZOLT_ARR_FILL("10000")
                      "var s = 0; for (var r = 0; r < 2000; r++) { s += a.indexOf(-r) + a.lastIndexOf(-r)"
                      " + a.indexOf(a[r]); } return s; })();")
ZOLT_SCRIPT_BENCH_DUK(join,
                      "(function () { " ZOLT_ARR_FILL("50000")
                      "var w = []; for (var i = 0; i < 50000; i++) w.push('w' + (i % 100));"
                      " var s = 0; for (var r = 0; r < 20; r++) s += a.join(',').length + w.join(' ').length;"
                      " return s; })();")
ZOLT_SCRIPT_BENCH_DUK(slice_concat_splice,
                      "(function () { " ZOLT_ARR_FILL("10000")
                      "var s = 0; for (var r = 0; r < 500; r++) { var b = a.slice(r).concat(a.slice(0, r));"
                      " b.splice(r, 100); b.unshift(r); s += b.length + b[r]; } return s; })();")
ZOLT_SCRIPT_BENCH_DUK(element_loops,
                      "(function () { var n = 100000, a = [], s = 0;"
                      " for (var i = 0; i < n; i++) a[i] = i & 255;"
                      " for (var r = 0; r < 20; r++) { for (var i = 0; i < n; i++) a[i] = a[i] + r;"
                      " for (var i = 0; i < a.length; i++) s += a[i]; } return s; })();")
ZOLT_SCRIPT_BENCH_DUK(matrix_multiply,
                      "(function () { var n = 120, x = [], y = [], z = [];"
                      " for (var i = 0; i < n; i++) { x[i] = []; y[i] = []; z[i] = [];"
                      " for (var j = 0; j < n; j++) { x[i][j] = i + j; y[i][j] = i - j; z[i][j] = 0; } }"
                      " for (var i = 0; i < n; i++) for (var j = 0; j < n; j++) { var t = 0;"
                      " for (var k = 0; k < n; k++) t += x[i][k] * y[k][j]; z[i][j] = t; }"
                      " return z[n - 1][n - 1]; })();")
#undef ZOLT_ARR_SORT
#undef ZOLT_ARR_FILL
#undef ZOLT_ARR_CMP

// ---- the V8 suite (version 7), all eight suites in one run, scores per suite ----

const Script kV8{"v8_suite", "", "v8/combined.js", "", "", 1, 1, kV8DatePrelude};

BENCHMARK_CAPTURE(runV8Engine, v8_suite, kV8)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runV8Peer, v8_suite_node_jitless, kV8, &kNodeJitless)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
