// The dispatch loop's speed on loops, calls, recursion, iteration, spread, for-in, classes,
// generators and the string built-ins, in ns per instruction, beside other interpreters running
// the same scripts: node --jitless, duk and mujs (Debian packages; the later-language scripts
// beside node only), started as processes in the same run. Their time is their run minus their
// start-up on an empty script, divided by the instruction count this engine executes for the
// script, so the figures compare as ratios. The library prints ns_per_instruction with a seconds
// suffix: read it as nanoseconds.
#include <cstring>
#include <string>
#include <utility>

#include "zolt/engine/interp_internal.h"
#include "zolt/engine/script_bench.h"

namespace zolt::engine {
namespace {

// ES5 scripts, which every peer runs. Each is one function call whose result is the script's value; the peers print it.
const char* const kLoop =
    "(function () { var s = 0; for (var i = 0; i < 3000000; i++) { s = (s + i * 3) % 1000003; } "
    "return s; })()";
const char* const kCalls =
    "(function () { function add(a, b) { return a + b; } var s = 0; "
    "for (var i = 0; i < 1000000; i++) { s = add(s, i) % 1000003; } return s; })()";
const char* const kRecursion =
    "(function () { function fib(n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); } "
    "return fib(25); })()";

// Later-language scripts (iteration, spread, for-in, classes, generators): node --jitless only,
// the ES5 peers cannot run them.
const char* const kForOfArray =
    "(function () { var a = []; for (var i = 0; i < 1000; i++) a[i] = i; var s = 0; "
    "for (var r = 0; r < 300; r++) { for (var x of a) s += x; } return s; })()";
const char* const kSpread =
    "(function () { function f(a, b, c) { return a + b + c; } var a = [1, 2, 3]; var s = 0; "
    "for (var i = 0; i < 100000; i++) { s += f(...a); var b = [...a, ...a]; s += b.length; "
    "var o = { ...{ p: 1, q: 2 } }; s += o.q; } return s; })()";
const char* const kForIn =
    "(function () { var o = { a: 1, b: 2, c: 3, d: 4 }; var s = 0; "
    "for (var i = 0; i < 100000; i++) { for (var k in o) s += o[k]; } return s; })()";
const char* const kClassNew =
    "(function () { class P { constructor(x) { this.x = x; this.y = x + 1; } } "
    "class Q extends P { constructor(x) { super(x); this.z = 2; } } var s = 0; "
    "for (var i = 0; i < 200000; i++) { s = (s + new Q(i).y) % 1000003; } return s; })()";
const char* const kGenerator =
    "(function () { function* g(n) { for (var i = 0; i < n; i++) yield i; } var s = 0; "
    "for (var x of g(300000)) s = (s + x) % 1000003; return s; })()";
// String built-ins on a text of 16384 units, ASCII and UTF-16: the time goes to the built-ins, so
// the figures compare the string methods themselves. repeat is ES2015: peers without it skip.
#define ZOLT_BENCH_TEXT                                                                      \
  "var a = '', u = ''; for (var i = 0; i < 16384; i++) { "                                 \
  "a += 'lorem ipsum dolor'.charAt(i % 17); "                                               \
  "u += 'l\\u00F6rem ipsum d\\u00F6l\\u00F6r'.charAt(i % 17); } "
const char* const kStringSearch =
    "(function () { " ZOLT_BENCH_TEXT
    "var n = 0; for (var k = 0; k < 200; k++) { n += a.indexOf('dolorx') + a.lastIndexOf('lorem', "
    "k * 10) + u.indexOf('d\\u00F6l\\u00F6rx') + u.lastIndexOf('ipsum'); } return n; })()";
const char* const kStringSplitReplace =
    "(function () { " ZOLT_BENCH_TEXT
    "var n = 0; for (var k = 0; k < 100; k++) { n += a.split(' ').length + u.split('m').length + "
    "a.replace('ipsum', 'x').length + u.replace('sum', 'yy').length; } return n; })()";
const char* const kStringCase =
    "(function () { " ZOLT_BENCH_TEXT
    "var n = 0; for (var k = 0; k < 100; k++) { n += a.toUpperCase().length + "
    "u.toUpperCase().toLowerCase().length; } return n; })()";
const char* const kStringRepeat =
    "(function () { var n = 0; for (var k = 0; k < 2000; k++) { n += 'abc'.repeat(k).length + "
    "'\\u00E9t\\u00E9'.repeat(k).length; } return n; })()";
#undef ZOLT_BENCH_TEXT

// Built-ins of numbers and JSON (node --jitless only): the formatters, and parse and stringify
// of a 1000-record document shaped like a social-network timeline (about 250 kB of text).
const char* const kToFixed =
    "(function () { var s = 0; for (var i = 0; i < 200000; i++) { "
    "s += (i * 1.37).toFixed(2).length + (i / 7).toFixed(10).length; } return s; })()";
const char* const kNumberToString =
    "(function () { var s = 0; for (var i = 0; i < 200000; i++) { "
    "s += String(i * 1.37).length + (i * 0.1).toString(16).length; } return s; })()";
#define ZOLT_BENCH_JSON_DOC                                                                      \
  "var doc = []; for (var i = 0; i < 1000; i++) { doc.push({id: 100000000 + i, "                \
  "text: 'status update number ' + i + ' with some words \\u00e9 and a link', "               \
  "user: {name: 'user' + (i % 97), followers: i * 37, verified: i % 5 === 0}, "                 \
  "tags: ['a' + i, 'b', 'c'], score: i / 8, retweeted: false, reply: null}); } "               \
  "var text = JSON.stringify(doc); "
const char* const kJSONParse =
    "(function () { " ZOLT_BENCH_JSON_DOC
    "var n = 0; for (var r = 0; r < 20; r++) n += JSON.parse(text).length; return n; })()";
const char* const kJSONStringify =
    "(function () { " ZOLT_BENCH_JSON_DOC
    "var n = 0; for (var r = 0; r < 20; r++) n += JSON.stringify(doc).length; return n; })()";
#undef ZOLT_BENCH_JSON_DOC

// Runs body on a thread with the engine's stack, as runtimes do.
template <typename F>
void onLargeStack(F&& body) {
  auto th = base::StartThread(base::kLargeStack, [&] { body(); });
  if (th) th->Join();
}

// The instructions the script executes.
std::uint64_t countSteps(const compiler::FunctionPtr& fn) {
  std::uint64_t steps = 0;
  onLargeStack([&] {
    gc::Heap heap;
    auto realm = NewRealmWith(heap);
    if (!realm) return;
    (*realm)->state().countSteps = true;
    if (RunScript(**realm, fn)) steps = (*realm)->state().steps;
  });
  return steps;
}

void zolt(benchmark::State& state, const char* src, Dispatch dispatch) {
  auto fn = scriptbench::compile(src);
  if (!fn) {
    state.SkipWithError("compile failed");
    return;
  }
  const std::uint64_t steps = countSteps(fn);
  onLargeStack([&] {
    gc::Heap heap;
    auto realm = NewRealmWith(heap, RealmOptions{.dispatch = dispatch});
    if (!realm) return;
    for (auto _ : state) {
      auto r = RunScript(**realm, fn);
      if (!r) state.SkipWithError(r.error().message().c_str());
      benchmark::DoNotOptimize(r);
    }
  });
  state.counters["instructions"] = static_cast<double>(steps);
  state.counters["ns_per_instruction"] = benchmark::Counter(
      static_cast<double>(steps) * 1e-9,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// zolt over a fresh realm per run (not timed): for scripts with top-level let and const, which
// a second run in the same realm would declare again.
void zoltFresh(benchmark::State& state, const char* src) {
  auto fn = scriptbench::compile(src);
  if (!fn) {
    state.SkipWithError("compile failed");
    return;
  }
  const std::uint64_t steps = countSteps(fn);
  onLargeStack([&] {
    for (auto _ : state) {
      state.PauseTiming();
      gc::Heap heap;
      auto realm = NewRealmWith(heap);
      state.ResumeTiming();
      if (!realm) break;
      auto r = RunScript(**realm, fn);
      if (!r) state.SkipWithError(r.error().message().c_str());
      benchmark::DoNotOptimize(r);
      state.PauseTiming();
      realm->reset();
      state.ResumeTiming();
    }
  });
  state.counters["instructions"] = static_cast<double>(steps);
  state.counters["ns_per_instruction"] = benchmark::Counter(
      static_cast<double>(steps) * 1e-9,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// A peer interpreter running `top` then `print(src)`, its time divided by this engine's
// instruction count; top holds top-level declarations, empty for most scripts.
void peerTop(benchmark::State& state, const char* top, const char* src, const char* scriptName,
             const scriptbench::Peer& p) {
  auto fn = scriptbench::compile(std::string(top) + src);
  const std::uint64_t steps = fn ? countSteps(fn) : 0;
  const scriptbench::Script script{scriptName, std::string(top) + "print(" + src + ");"};
  scriptbench::runPeer(state, script, p);
  state.counters["instructions"] = static_cast<double>(steps);
  state.counters["ns_per_instruction"] = benchmark::Counter(
      static_cast<double>(steps) * 1e-9,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void peer(benchmark::State& state, const char* src, const char* scriptName, const scriptbench::Peer& p) {
  peerTop(state, "", src, scriptName, p);
}

const scriptbench::Peer& kNode = scriptbench::kNodeJitless;
const scriptbench::Peer& kDuk = scriptbench::kDuk;
const scriptbench::Peer& kMujs = scriptbench::kMujs;

#define ZOLT_INTERP_BENCH(name, src)                                                            \
  BENCHMARK_CAPTURE(zolt, name##_threaded, src, Dispatch::Threaded)->Unit(benchmark::kMillisecond); \
  BENCHMARK_CAPTURE(zolt, name##_switch, src, Dispatch::Switch)->Unit(benchmark::kMillisecond);     \
  BENCHMARK_CAPTURE(peer, name##_node_jitless, src, #name, kNode)                               \
      ->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);                          \
  BENCHMARK_CAPTURE(peer, name##_duk, src, #name, kDuk)                                         \
      ->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);                          \
  BENCHMARK_CAPTURE(peer, name##_mujs, src, #name, kMujs)                                       \
      ->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

#define ZOLT_INTERP_BENCH_NODE(name, src)                                                       \
  BENCHMARK_CAPTURE(zolt, name##_threaded, src, Dispatch::Threaded)->Unit(benchmark::kMillisecond); \
  BENCHMARK_CAPTURE(peer, name##_node_jitless, src, #name, kNode)                               \
      ->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

ZOLT_INTERP_BENCH(loop, kLoop)
ZOLT_INTERP_BENCH(calls, kCalls)
ZOLT_INTERP_BENCH(recursion, kRecursion)
ZOLT_INTERP_BENCH_NODE(for_of_array, kForOfArray)
ZOLT_INTERP_BENCH_NODE(spread, kSpread)
ZOLT_INTERP_BENCH_NODE(for_in, kForIn)
ZOLT_INTERP_BENCH_NODE(class_new, kClassNew)
ZOLT_INTERP_BENCH_NODE(generator, kGenerator)
ZOLT_INTERP_BENCH_NODE(to_fixed, kToFixed)
ZOLT_INTERP_BENCH_NODE(number_to_string, kNumberToString)
ZOLT_INTERP_BENCH_NODE(json_parse, kJSONParse)
ZOLT_INTERP_BENCH_NODE(json_stringify, kJSONStringify)

// arguments[i]: kept on the value stack (forwarded) against a materialised arguments object.
const char* const kArgsForwarded =
    "(function () { function f(a, b, c) { return arguments[1] + arguments.length; } var s = 0; "
    "for (var i = 0; i < 1000000; i++) { s = (s + f(i, 2, 3)) % 1000003; } return s; })()";
const char* const kArgsObject =
    "(function () { function f(a, b, c) { var x = arguments; return x[1] + x.length; } var s = 0; "
    "for (var i = 0; i < 1000000; i++) { s = (s + f(i, 2, 3)) % 1000003; } return s; })()";
ZOLT_INTERP_BENCH(args_forwarded, kArgsForwarded)
ZOLT_INTERP_BENCH(args_object, kArgsObject)

// Inline-cache paths: method reads on string primitives (charCodeAt through String.prototype's
// entry), top-level let and const bindings read and written by a function, and arrays pushed to
// a few thousand elements at one literal (the large-array jump of their allocation site).
const char* const kStringMethods =
    "(function () { var s = 'hello world', n = 0; for (var i = 0; i < 1000000; i++) "
    "n = (n + s.charCodeAt(i % 11) + s.length) % 1000003; return n; })()";
const char* const kGlobalLexicalTop =
    "let total = 0; const step = 3; function bump(i) { total = (total + step * i) % 1000003; } ";
const char* const kGlobalLexical =
    "(function () { for (var i = 0; i < 1000000; i++) bump(i); return total; })()";
const char* const kLargeArrays =
    "(function () { function fill(n) { var a = []; for (var i = 0; i < n; i++) a.push(i); return a; } "
    "var s = 0; for (var r = 0; r < 400; r++) s += fill(3000).length; return s; })()";
ZOLT_INTERP_BENCH(string_methods, kStringMethods)
ZOLT_INTERP_BENCH(large_arrays, kLargeArrays)
BENCHMARK_CAPTURE(zoltFresh, global_lexical_threaded,
                  "let total = 0; const step = 3; function bump(i) { total = (total + step * i) % 1000003; } "
                  "(function () { for (var i = 0; i < 1000000; i++) bump(i); return total; })()")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(peerTop, global_lexical_node_jitless, kGlobalLexicalTop, kGlobalLexical,
                  "global_lexical", kNode)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// Typed arrays (node --jitless only): element loops over Float64Array and Uint8Array, set, slice
// and subarray, the default and the comparator sort, DataView reads, and base64 throughput.
const char* const kTypedLoops =
    "(function () { var f = new Float64Array(100000), u = new Uint8Array(100000), s = 0; "
    "for (var r = 0; r < 5; r++) { for (var i = 0; i < f.length; i++) { f[i] = i * 0.5; u[i] = i; } "
    "for (var i = 0; i < f.length; i++) s += f[i] + u[i]; } return s; })()";
const char* const kTypedCopies =
    "(function () { var a = new Uint8Array(65536), b = new Uint8Array(65536), n = 0; "
    "for (var r = 0; r < 2000; r++) { b.set(a); n += a.slice(r, r + 1000).length + a.subarray(r).length; } "
    "return n; })()";
const char* const kTypedSort =
    "(function () { var f = new Float64Array(1000000); for (var i = 0; i < f.length; i++) "
    "f[i] = (i * 7919) % 1000003; var g = f.slice(0, 100000); f.sort(); g.sort(function (a, b) { return b - a; }); "
    "return f[0] + g[0]; })()";
const char* const kDataViewReads =
    "(function () { var d = new DataView(new ArrayBuffer(65536)), s = 0; for (var r = 0; r < 20; r++) "
    "for (var i = 0; i < 65528; i += 8) s += d.getUint32(i) + d.getFloat64(i, true) + d.getInt16(i + 2); "
    "return s; })()";
const char* const kBase64 =
    "(function () { var a = new Uint8Array(1 << 20); for (var i = 0; i < a.length; i++) a[i] = i * 31; "
    "var n = 0; for (var r = 0; r < 8; r++) n += Uint8Array.fromBase64(a.toBase64()).length; return n; })()";
ZOLT_INTERP_BENCH_NODE(typed_loops, kTypedLoops)
ZOLT_INTERP_BENCH_NODE(typed_copies, kTypedCopies)
ZOLT_INTERP_BENCH_NODE(typed_sort, kTypedSort)
ZOLT_INTERP_BENCH_NODE(dataview_reads, kDataViewReads)
ZOLT_INTERP_BENCH_NODE(base64_round_trip, kBase64)
ZOLT_INTERP_BENCH(string_search, kStringSearch)
ZOLT_INTERP_BENCH(string_split_replace, kStringSplitReplace)
ZOLT_INTERP_BENCH(string_case, kStringCase)
ZOLT_INTERP_BENCH(string_repeat, kStringRepeat)

// Promise chains and await loops (node --jitless only): the time goes to the job queue, the
// reactions and the suspension and resumption of async frames.
const char* const kPromiseChain =
    "(function () { var p = Promise.resolve(0); for (var i = 0; i < 100000; i++) "
    "p = p.then(function (v) { return (v + 1) % 1000003; }); return p; })()";
const char* const kAwaitLoop =
    "(async function () { var s = 0; for (var i = 0; i < 100000; i++) s = (s + await i) % 1000003; "
    "return s; })()";
const char* const kAwaitPromise =
    "(async function () { var s = 0; for (var i = 0; i < 100000; i++) "
    "s = (s + await Promise.resolve(i)) % 1000003; return s; })()";
ZOLT_INTERP_BENCH_NODE(promise_chain, kPromiseChain)
ZOLT_INTERP_BENCH_NODE(await_loop, kAwaitLoop)
ZOLT_INTERP_BENCH_NODE(await_promise, kAwaitPromise)

// Richards, NavierStokes and DeltaBlue of the V8 suite, each run alone from the suite file, beside
// node --jitless, duk and mujs. The figures are the suite's scores (higher is faster); a peer's
// `<suite>_zolt_x` is its score over this engine's (below 1: this engine is faster).
// The suite harness's few later-language lines (globalThis, a let, shorthand properties, a
// template and an arrow in its result line) rewritten for the ES5 peers; the suites are ES5.
scriptbench::Script es5Peer(scriptbench::Script s) {
  std::string text = s.source;
  const std::pair<const char*, const char*> edits[] = {
      {"/* run_harness.js */", "var globalThis = Function('return this')();"},
      {"let bench_result = []", "var bench_result = []"},
      {"bench_result.push({ name, result })", "bench_result.push({ name: name, result: result })"},
      {"print(`[${bench_result.map((i) => JSON.stringify(i)).join(',')}]`)",
       "print('[' + bench_result.map(function (i) { return JSON.stringify(i); }).join(',') + ']')"},
  };
  for (const auto& [from, to] : edits) {
    if (const std::size_t at = text.find(from); at != std::string::npos) text.replace(at, std::strlen(from), to);
  }
  s.peerSource = std::move(text);
  return s;
}

using scriptbench::runV8Engine;
using scriptbench::runV8Peer;
#define ZOLT_V8_SUITE_BENCH(id, suite)                                                            \
  const scriptbench::Script id = scriptbench::v8OneSuite(#id, suite);                             \
  const scriptbench::Script id##_es5 = es5Peer(id);                                               \
  BENCHMARK_CAPTURE(runV8Engine, id, id)->Iterations(1)->Unit(benchmark::kMillisecond);              \
  BENCHMARK_CAPTURE(runV8Peer, id##_node_jitless, id, &kNode)                                     \
      ->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);                            \
  BENCHMARK_CAPTURE(runV8Peer, id##_duk, id##_es5, &kDuk)                                         \
      ->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);                            \
  BENCHMARK_CAPTURE(runV8Peer, id##_mujs, id##_es5, &kMujs)                                       \
      ->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
ZOLT_V8_SUITE_BENCH(v8_richards, "Richards")
ZOLT_V8_SUITE_BENCH(v8_navier_stokes, "NavierStokes")
ZOLT_V8_SUITE_BENCH(v8_delta_blue, "DeltaBlue")
#undef ZOLT_V8_SUITE_BENCH

}  // namespace
}  // namespace zolt::engine
