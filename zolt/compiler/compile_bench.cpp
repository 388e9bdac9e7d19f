// Compile throughput on generated sources (many mid-sized functions, one large function) and on
// real bundles from the repo's npm folders (the TypeScript compiler, an ECMAScript parser).
// "Pipeline" is parse plus compile; "CompileOnly" compiles an already parsed tree; "ParseOnly"
// is the parse share of the same input. compile_bench_peers.mjs beside this file generates the
// same sources and compiles them eagerly with Node's engine, so the MB/s figures compare.
#include <benchmark/benchmark.h>

#include <string>

#include "base/file.h"
#include "cmake/data_paths.h"
#include "zolt/compiler/compiler.h"
#include "zolt/syntax/parser.h"
#include "zolt/syntax/stack_thread.h"

namespace zolt::compiler {
namespace {

// The body shared with the peer script (keep the two in step).
std::string statements(int i) {
  std::string n = std::to_string(i);
  return "  for (let k = 0; k < b; k++) { s += k * a - (t >> 1); if (s > " + n +
         " && o.x) s = o.y[k] | 0; }\n"
         "  while (t < b) { t = t + 2; o.count++; }\n"
         "  var r" +
         n + " = {x: s, y: [s, t, 3], z: `v${s}`, w: o.m(s, t, " + n +
         ")};\n"
         "  if (typeof r" +
         n + ".x === \"number\" && r" + n + ".y.length > 2) t = r" + n + ".z.length;\n";
}

std::string manyFunctions() {
  std::string src;
  for (int i = 0; i < 2000; i++)
    src += "function f" + std::to_string(i) + "(a, b, o) {\n  var s = 0, t = a;\n" + statements(i) +
           "  return s + t;\n}\n";
  return src;
}

std::string largeFunction() {
  std::string src = "function big(a, b, o) {\n  var s = 0, t = a;\n";
  for (int i = 0; i < 200; i++) src += statements(i);
  return src + "  return s + t;\n}\n";
}

// A bundle's text, or "" when its npm folder is not installed.
std::string bundle(const char* rel) {
  auto r = base::ReadFile(std::string(DORVEL_SOURCE_ROOT) + "/tools/npm/" + rel);
  return r ? *r : std::string();
}

enum class What { ParseOnly, CompileOnly, Pipeline };

void run(benchmark::State& state, const std::string& text, What what) {
  if (text.empty()) {
    state.SkipWithError("npm bundle not installed");
    return;
  }
  auto src = std::make_shared<const std::string>(text);
  syntax::RunOnLargeStack(syntax::kParserStackBytes, [&] {
    auto tree = syntax::ParseScript("bench.js", src);
    if (!tree) {
      state.SkipWithError(tree.error().message().c_str());
      return;
    }
    for (auto _ : state) {
      if (what == What::CompileOnly) {
        auto r = CompileScriptStop(**tree, nullptr);
        if (!r) state.SkipWithError(r.error().message().c_str());
        benchmark::DoNotOptimize(r);
        continue;
      }
      auto t = syntax::ParseScript("bench.js", src);
      if (what == What::Pipeline) {
        auto r = CompileScriptStop(**t, nullptr);
        if (!r) state.SkipWithError(r.error().message().c_str());
        benchmark::DoNotOptimize(r);
      }
      benchmark::DoNotOptimize(t);
    }
  });
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(src->size()));
}

void BM_ManyFunctions_ParseOnly(benchmark::State& s) { run(s, manyFunctions(), What::ParseOnly); }
void BM_ManyFunctions_CompileOnly(benchmark::State& s) {
  run(s, manyFunctions(), What::CompileOnly);
}
void BM_ManyFunctions_Pipeline(benchmark::State& s) { run(s, manyFunctions(), What::Pipeline); }
void BM_LargeFunction_ParseOnly(benchmark::State& s) { run(s, largeFunction(), What::ParseOnly); }
void BM_LargeFunction_CompileOnly(benchmark::State& s) {
  run(s, largeFunction(), What::CompileOnly);
}
void BM_LargeFunction_Pipeline(benchmark::State& s) { run(s, largeFunction(), What::Pipeline); }

const char kTypeScript[] = "tscorpus/node_modules/typescript/lib/typescript.js";
const char kAcorn[] = "parsebench/node_modules/acorn/dist/acorn.js";
void BM_TypeScript_ParseOnly(benchmark::State& s) { run(s, bundle(kTypeScript), What::ParseOnly); }
void BM_TypeScript_Pipeline(benchmark::State& s) { run(s, bundle(kTypeScript), What::Pipeline); }
void BM_Acorn_ParseOnly(benchmark::State& s) { run(s, bundle(kAcorn), What::ParseOnly); }
void BM_Acorn_Pipeline(benchmark::State& s) { run(s, bundle(kAcorn), What::Pipeline); }

BENCHMARK(BM_ManyFunctions_ParseOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManyFunctions_CompileOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManyFunctions_Pipeline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargeFunction_ParseOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargeFunction_CompileOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargeFunction_Pipeline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TypeScript_ParseOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TypeScript_Pipeline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Acorn_ParseOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Acorn_Pipeline)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zolt::compiler
