// Typed arrays, DataView and base64 beside node --jitless: element loops over Float64Array and
// Uint8Array, set/slice/subarray, the default and the comparator sort of 10^6 elements, DataView
// reads in both byte orders, and base64 encoding and decoding (node 20 has no
// Uint8Array.fromBase64/toBase64: its script does the same work through Buffer).
#include "zolt/engine/script_bench.h"

namespace {

using namespace zolt::engine::scriptbench;

ZOLT_SCRIPT_BENCH(ta_float64_loop,
                  "(function () { var f = new Float64Array(100000), s = 0;"
                  " for (var r = 0; r < 20; r++) { for (var i = 0; i < f.length; i++) f[i] = i * 0.5 + r;"
                  " for (var i = 0; i < f.length; i++) s += f[i]; } return s; })();")
ZOLT_SCRIPT_BENCH(ta_uint8_loop,
                  "(function () { var u = new Uint8Array(100000), s = 0;"
                  " for (var r = 0; r < 20; r++) { for (var i = 0; i < u.length; i++) u[i] = i + r;"
                  " for (var i = 0; i < u.length; i++) s += u[i]; } return s; })();")
ZOLT_SCRIPT_BENCH(ta_other_kinds_loop,
                  "(function () { var a = new Int32Array(50000), f = new Float32Array(50000),"
                  " h = new Uint16Array(50000), c = new Uint8ClampedArray(50000), s = 0;"
                  " for (var r = 0; r < 20; r++) { for (var i = 0; i < a.length; i++)"
                  " { a[i] = i * r - 7; f[i] = i * 0.25; h[i] = i + r; c[i] = i - r; }"
                  " for (var i = 0; i < a.length; i++) s += a[i] + f[i] + h[i] + c[i]; } return s; })();")
ZOLT_SCRIPT_BENCH(ta_set_slice_subarray,
                  "(function () { var a = new Uint8Array(65536), b = new Uint8Array(65536),"
                  " f = new Float64Array(8192), g = new Float64Array(8192), n = 0;"
                  " for (var r = 0; r < 5000; r++) { b.set(a); g.set(f); n += a.slice(r, r + 1000).length"
                  " + a.subarray(r).length + f.subarray(r % 4096, 8000).length; } return n; })();")
ZOLT_SCRIPT_BENCH(ta_sort_default_1e6,
                  "(function () { var f = new Float64Array(1000000);"
                  " for (var i = 0; i < f.length; i++) f[i] = (i * 7919) % 1000003 - 5e5;"
                  " f.sort(); var u = new Uint32Array(1000000);"
                  " for (var i = 0; i < u.length; i++) u[i] = (i * 2654435761) >>> 0;"
                  " u.sort(); return f[0] + u[0]; })();")
ZOLT_SCRIPT_BENCH(ta_sort_comparator_1e6,
                  "(function () { var f = new Float64Array(1000000);"
                  " for (var i = 0; i < f.length; i++) f[i] = (i * 7919) % 1000003;"
                  " f.sort(function (a, b) { return b - a; }); return f[0]; })();")
ZOLT_SCRIPT_BENCH(ta_dataview_reads,
                  "(function () { var d = new DataView(new ArrayBuffer(65536)), s = 0;"
                  " for (var i = 0; i < 65536; i += 4) d.setUint32(i, i * 2654435761);"
                  " for (var r = 0; r < 20; r++) for (var i = 0; i < 65528; i += 8)"
                  " s += d.getUint32(i) + d.getFloat64(i, true) + d.getInt16(i + 2) + d.getUint8(i + 5)"
                  " + d.getInt32(i + 4, true); return s; })();")
#define ZOLT_TA_BASE64_DATA                                                                   \
  "var a = new Uint8Array(1 << 20); for (var i = 0; i < a.length; i++) a[i] = i * 31 + (i >> 9); "
ZOLT_SCRIPT_BENCH(ta_base64_8MiB,
                  "(function () { " ZOLT_TA_BASE64_DATA
                  "var n = 0; for (var r = 0; r < 8; r++) n += Uint8Array.fromBase64(a.toBase64()).length;"
                  " return n; })();",
                  "", "",
                  "(function () { " ZOLT_TA_BASE64_DATA
                  "var n = 0; for (var r = 0; r < 8; r++) { var t = Buffer.from(a.buffer).toString('base64');"
                  " n += Buffer.from(t, 'base64').length; } return n; })();")
#undef ZOLT_TA_BASE64_DATA

}  // namespace
