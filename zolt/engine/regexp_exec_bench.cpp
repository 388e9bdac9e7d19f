// RegExp execution beside node --jitless: the compiled-pattern cache (literals and constructor
// calls with a pattern seen before), the transcoding of non-ASCII subjects, the required-literal
// prefilter on long subjects, the match/replace/split fast paths, a pattern only the backtracker
// serves, and three SunSpider programs (regexp-dna, string-tagcloud, string-validate-input, read
// in place from the shared benchmark data and run five times each), and the RegExp suite of the
// V8 benchmark suite version 7 alone, compared by score.
#include "zolt/engine/script_bench.h"

namespace {

using namespace zolt::engine::scriptbench;


ZOLT_SCRIPT_BENCH(re_cache_hits,
                  "(function () { var s = 0, subj = 'xxabbbcxx';"
                  " function lit(t) { return /a(b+)c/.exec(t); }"
                  " for (var i = 0; i < 200000; i++) { s += lit(subj)[1].length;"
                  " s += new RegExp('a(b+)c', 'g').test(subj) ? 1 : 0; } return s; })();")
#define ZOLT_RE_TEXT(WORD)                                                                    \
  "var parts = []; for (var i = 0; i < 20000; i++) parts.push(" WORD " + (i % 97));"       \
  " var text = parts.join(' '); "
ZOLT_SCRIPT_BENCH(re_exec_ascii,
                  "(function () { " ZOLT_RE_TEXT("'word'")
                  "var s = 0, re = /\\w+(\\d)/g, m;"
                  " for (var r = 0; r < 10; r++) { re.lastIndex = 0; while ((m = re.exec(text)) !== null)"
                  " s += m[1].length; } return s; })();")
ZOLT_SCRIPT_BENCH(re_exec_transcoded,
                  "(function () { " ZOLT_RE_TEXT("'w\\u00f6rd'")
                  "var s = 0, re = /[a-z\\u00e0-\\u00ff]+(\\d)/g, m;"
                  " for (var r = 0; r < 10; r++) { re.lastIndex = 0; while ((m = re.exec(text)) !== null)"
                  " s += m[1].length; } return s; })();")
ZOLT_SCRIPT_BENCH(re_prefilter,
                  "(function () { var t = 'abcdefghij'.repeat(100000) + 'needle42'; var s = 0;"
                  " for (var r = 0; r < 50; r++) { s += t.search(/needle\\d+/) + (/ne+dle4[0-9]/.test(t) ? 1 : 0);"
                  " } return s; })();")
ZOLT_SCRIPT_BENCH(re_match_replace_split,
                  "(function () { " ZOLT_RE_TEXT("'Word'")
                  "var s = 0; for (var r = 0; r < 10; r++) { s += text.match(/[A-Z]\\w+/g).length"
                  " + text.replace(/o/g, '0').length + text.replace(/(\\w+) (\\w+)/g, '$2 $1').length"
                  " + text.split(/\\s+/).length; } return s; })();")
ZOLT_SCRIPT_BENCH(re_backtracker,
                  "(function () { " ZOLT_RE_TEXT("'ab'")
                  "var s = 0; for (var r = 0; r < 10; r++) { s += text.replace(/(\\w)\\1?(?=\\d)/g, '-').length"
                  " + (text.match(/(\\w+)\\s(?!\\1)/g) || []).length; } return s; })();")
#undef ZOLT_RE_TEXT

ZOLT_SCRIPT_BENCH(sunspider_regexp_dna, "", "sunspider-1.0/regexp-dna.js", "", "", 5)
ZOLT_SCRIPT_BENCH(sunspider_string_tagcloud, "", "sunspider-1.0/string-tagcloud.js", "", "", 5)
ZOLT_SCRIPT_BENCH(sunspider_string_validate_input, "", "sunspider-1.0/string-validate-input.js", "",
                  "", 5)

const Script kV8RegExp = v8OneSuite("v8_regexp", "RegExp");
BENCHMARK_CAPTURE(runV8Engine, v8_regexp, kV8RegExp)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runV8Peer, v8_regexp_node_jitless, kV8RegExp, &kNodeJitless)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
