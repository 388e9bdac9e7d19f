// Throughput of the string built-ins in MB/s (search, split, replaceAll, case mapping, repeat,
// encodeURIComponent, TextEncoder and TextDecoder, atob and btoa) on texts of about 1 MB, ASCII
// and UTF-16, beside node and node --jitless started as processes in the same run (their time is
// their run minus their start-up on an empty script), all rates on wall-clock time. Every script
// builds its input with repeat, which is cheap next to the work measured.
#include "zolt/engine/script_bench.h"

namespace {

using namespace zolt::engine::scriptbench;

// The two texts: a (ASCII) and u (UTF-16, one unit in nine above 127), 1,048,576 units each.
#define ZOLT_STR_TEXTS                                                                    \
  "var a = 'lorem ipsum dolor sit amet, consectetur elit '.repeat(21846)"                 \
  ".slice(0, 1048576); "                                                                  \
  "var u = 'l\\u00F6rem ipsum d\\u00F6l\\u00F6r sit \\u00E4met, c\\u00F6nsectetur elit '" \
  ".repeat(21846).slice(0, 1048576); "

// The units each script processes, input units (or output units for repeat and decode) being
// the figure the MB/s rate is made of.
constexpr std::int64_t kMi = 1048576;

const char* const kSearch =
    "(function () { " ZOLT_STR_TEXTS
    "var n = 0; for (var k = 0; k < 4; k++) { n += a.indexOf('amet, consectetur elitx') + "
    "a.lastIndexOf('lorem ipsum dolor sit amex') + u.indexOf('c\\u00F6nsectetur elitx') + "
    "(u.includes('sit \\u00E4met!') ? 1 : 0); } return n; })()";
const char* const kSplit =
    "(function () { " ZOLT_STR_TEXTS
    "var n = 0; for (var k = 0; k < 8; k++) { n += a.split(' ').length + u.split(', ').length; } "
    "return n; })()";
const char* const kReplaceAll =
    "(function () { " ZOLT_STR_TEXTS
    "var n = 0; for (var k = 0; k < 8; k++) { n += a.replaceAll('ipsum', 'IPSUM').length + "
    "u.replaceAll('sit', '$&!').length; } return n; })()";
const char* const kCase = "(function () { " ZOLT_STR_TEXTS
                          "var n = 0; for (var k = 0; k < 4; k++) { n += a.toUpperCase().length + "
                          "a.toUpperCase().toLowerCase().length + u.toUpperCase().length; } "
                          "return n; })()";
const char* const kRepeat =
    "(function () { var n = 0; for (var k = 0; k < 5; k++) { "
    "n += 'abc'.repeat(349525).length + '\\u00E9t\\u00E9'.repeat(349525).length + "
    "'lorem ipsum '.repeat(87381).length; } return n; })()";
const char* const kEncodeURIComponent =
    "(function () { " ZOLT_STR_TEXTS
    "var n = 0; for (var k = 0; k < 8; k++) { n += encodeURIComponent(a).length + "
    "encodeURIComponent(u).length; } return n; })()";
const char* const kTextEncode =
    "(function () { " ZOLT_STR_TEXTS
    "var e = new TextEncoder(), d = new Uint8Array(3 * 1048576), n = 0; "
    "for (var k = 0; k < 4; k++) { n += e.encode(a).length + e.encode(u).length + "
    "e.encodeInto(a, d).written + e.encodeInto(u, d).written; } return n; })()";
const char* const kTextDecode =
    "(function () { " ZOLT_STR_TEXTS
    "var e = new TextEncoder(), ab = e.encode(a), ub = e.encode(u), d = new TextDecoder(), "
    "n = 0; for (var k = 0; k < 8; k++) { n += d.decode(ab).length + d.decode(ub).length; } "
    "return n; })()";
const char* const kBase64 =
    "(function () { var b = 'lorem ipsum dolor sit amet, \\u00E9l\\u00E9t '.repeat(29128)"
    ".slice(0, 786432); var n = 0; for (var k = 0; k < 8; k++) { var t = btoa(b); "
    "n += t.length + atob(t).length; } return n; })()";
#undef ZOLT_STR_TEXTS

// Each rate counts the units of `units` per run.
#define ZOLT_STR_BENCH(name, src, units) ZOLT_SCRIPT_BENCH_NODE(name, src, "", "", "", 1, 1, "", units)

ZOLT_STR_BENCH(search, kSearch, 16 * kMi)
ZOLT_STR_BENCH(split, kSplit, 16 * kMi)
ZOLT_STR_BENCH(replace_all, kReplaceAll, 16 * kMi)
ZOLT_STR_BENCH(case_mapping, kCase, 16 * kMi)
ZOLT_STR_BENCH(repeat, kRepeat, 5 * (3 * kMi - 4))
ZOLT_STR_BENCH(encode_uri_component, kEncodeURIComponent, 16 * kMi)
ZOLT_STR_BENCH(text_encode, kTextEncode, 16 * kMi)
ZOLT_STR_BENCH(text_decode, kTextDecode, 16 * kMi)
ZOLT_STR_BENCH(base64, kBase64, 8 * (786432 + kMi))
#undef ZOLT_STR_BENCH

}  // namespace
