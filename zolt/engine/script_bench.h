// Shared pieces of the script benchmarks that run beside peer engines (node --jitless, duk):
// each script runs here in a realm of its own and in the peer as a process started in the same
// run (the peer's time is its run minus its start-up on an empty script). The engine's entry
// records its time per run under the script's name; the peer's entry, registered after it,
// reports `zolt_x`, this engine's time divided by the peer's (below 1: faster than the peer).
//
// A script may read a preloaded document from the global `text` (a file's contents, given as a
// path under the shared benchmark data), and may print through the global `print`; `peer` gives
// both to the peer through a prelude.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <string>

#include "base/file.h"
#include "base/thread.h"
#include "cmake/data_paths.h"
#include "zolt/compiler/compiler.h"
#include "zolt/engine/engine.h"
#include "zolt/engine/testrun.h"
#include "zolt/object/string.h"
#include "zolt/syntax/parser.h"

namespace zolt::engine::scriptbench {

// The shared benchmark data folder (a `shared/bench` folder beside or above the source tree),
// or an empty path.
inline std::filesystem::path dataDir() {
  namespace fs = std::filesystem;
  if (const char* env = std::getenv("DORVEL_BENCH_DATA"); env != nullptr && *env != 0) return env;
  std::error_code ec;
  for (fs::path p = fs::path(DORVEL_SOURCE_ROOT); !p.empty(); p = p.parent_path()) {
    fs::path d = p / "shared/bench";
    if (fs::is_directory(d, ec)) return d;
    if (p == p.parent_path()) break;
  }
  return {};
}

inline std::string dataText(const std::string& rel) {
  const auto dir = dataDir();
  if (dir.empty()) return {};
  auto r = base::ReadFile((dir / rel).string());
  return r ? *r : std::string();
}

// What a script is given: its source (or a data file holding it) and an optional document.
struct Script {
  std::string name;
  std::string source;       // the script text, or empty when `sourceFile` names it
  std::string sourceFile;   // a path under the benchmark data
  std::string documentFile; // a path under the benchmark data, preloaded as `text`
  std::string peerSource;   // the peer's own text of the script, where it must differ
  int repeat = 1;           // runs of the text per iteration, each wrapped in a function
  int documentUses = 1;     // times the script reads through the document (for bytes/s)
  std::string enginePrelude;  // text run here before the script (stand-ins for missing globals)
  std::int64_t bytesPerRun = 0;  // bytes (or units) one run processes, for a rate without a document
};

inline std::map<std::string, double>& engineSeconds() {
  static std::map<std::string, double> m;
  return m;
}

// Printed output of the script running on this thread.
inline std::string& printed() {
  thread_local std::string out;
  return out;
}

// Milliseconds of a monotonic clock: what a script's stand-in clock reads.
inline base::Result<Value> nowNative(Realm&, Value, std::span<const Value>) {
  const auto t = std::chrono::steady_clock::now().time_since_epoch();
  return object::NumberValue(std::chrono::duration<double, std::milli>(t).count());
}

inline base::Result<Value> printNative(Realm& realm, Value, std::span<const Value> args) {
  std::string& out = printed();
  for (std::size_t i = 0; i < args.size(); i++) {
    if (i > 0) out += ' ';
    out += ValueText(realm, args[i]);
  }
  out += '\n';
  return object::Undefined();
}

inline std::string sourceOf(const Script& s) {
  const std::string text = s.sourceFile.empty() ? s.source : dataText(s.sourceFile);
  if (s.repeat <= 1 || text.empty()) return text;
  std::string out;
  for (int i = 0; i < s.repeat; i++) out += "(function () {\n" + text + "\n})();\n";
  return out;
}

inline compiler::FunctionPtr compile(const std::string& src) {
  auto text = std::make_shared<const std::string>(src);
  auto tree = syntax::ParseScript("bench.js", text);
  if (!tree) return nullptr;
  auto fn = compiler::CompileScriptStop(**tree, nullptr);
  return fn ? *fn : nullptr;
}

inline base::Status installGlobals(Realm& realm, const std::string& document) {
  auto print = NewNativeFunction(realm, &printNative, "print", 1);
  if (!print) return std::unexpected(print.error());
  if (auto st = realm.SetGlobal("print", *print); !st) return st;
  auto now = NewNativeFunction(realm, &nowNative, "benchNow", 0);
  if (!now) return std::unexpected(now.error());
  if (auto st = realm.SetGlobal("benchNow", *now); !st) return st;
  if (document.empty()) return {};
  auto s = object::FromHostUTF8(realm.heap(), document);
  if (!s) return std::unexpected(s.error());
  return realm.SetGlobal("text", object::StringValue(*s));
}

// Runs the script here once per iteration; `last` receives what the final run printed.
inline void runEngine(benchmark::State& state, const Script& script, std::string* last = nullptr) {
  const std::string src = sourceOf(script);
  const std::string doc = script.documentFile.empty() ? std::string() : dataText(script.documentFile);
  if (src.empty() || (!script.documentFile.empty() && doc.empty())) {
    state.SkipWithError("benchmark data not found (set DORVEL_BENCH_DATA)");
    return;
  }
  auto fn = compile(script.enginePrelude + src);
  if (!fn) {
    state.SkipWithError("compile failed");
    return;
  }
  testrun::InstallCompiler();  // scripts that call eval
  double total = 0;
  bool failed = false;
  std::int64_t runs = 0;
  auto th = base::StartThread(base::kLargeStack, [&] {
    gc::Heap heap;
    auto realm = NewRealmWith(heap);
    if (!realm) return;
    if (auto st = installGlobals(**realm, doc); !st) {
      state.SkipWithError(st.error().message().c_str());
      return;
    }
    for (auto _ : state) {
      printed().clear();
      const auto start = std::chrono::steady_clock::now();
      auto r = RunScript(**realm, fn);
      total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      runs++;
      if (!r) {
        const Exception* ex = base::As<Exception>(r.error());
        state.SkipWithError((ex != nullptr ? ex->Error() : r.error().message()).c_str());
        failed = true;
        break;
      }
      benchmark::DoNotOptimize(r);
    }
    if (last != nullptr) *last = printed();
  });
  if (th) th->Join();
  if (runs > 0 && !failed) engineSeconds()[script.name] = total / static_cast<double>(runs);
  if (!doc.empty()) {
    state.SetBytesProcessed(state.iterations() * script.documentUses * static_cast<std::int64_t>(doc.size()));
  } else if (script.bytesPerRun > 0) {
    state.SetBytesProcessed(state.iterations() * script.bytesPerRun);
  }
}

inline std::string writeTemp(const std::string& name, const std::string& text) {
  const std::string path =
      "/tmp/zolt_script_bench_" + std::to_string(getpid()) + "_" + name + ".js";
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

inline double runSeconds(const std::string& command, std::string* out = nullptr) {
  const std::string outPath = "/tmp/zolt_script_bench_" + std::to_string(getpid()) + ".out";
  const auto start = std::chrono::steady_clock::now();
  const int rc = std::system((command + " >" + outPath + " 2>&1").c_str());
  const auto end = std::chrono::steady_clock::now();
  if (out != nullptr) {
    auto r = base::ReadFile(outPath);
    *out = r ? *r : std::string();
  }
  std::remove(outPath.c_str());
  if (rc != 0) return -1;
  return std::chrono::duration<double>(end - start).count();
}

struct Peer {
  const char* command;
  const char* prelude;  // defines print where the peer lacks it
  bool readsFiles;      // can load `text` (node); others skip document scripts
};
inline const Peer kNode{"node", "var print = console.log;\n", true};
inline const Peer kNodeJitless{"node --jitless", "var print = console.log;\n", true};
inline const Peer kDuk{"duk", "", false};
inline const Peer kMujs{"mujs", "", false};

// Runs the script in the peer; `last` receives what the final run printed.
inline void runPeer(benchmark::State& state, const Script& script, const Peer& p,
                 std::string* last = nullptr) {
  std::string src = script.peerSource.empty() ? sourceOf(script) : script.peerSource;
  if (src.empty()) {
    state.SkipWithError("benchmark data not found (set DORVEL_BENCH_DATA)");
    return;
  }
  std::string prelude = p.prelude;
  if (!script.documentFile.empty()) {
    if (!p.readsFiles) {
      state.SkipWithError("the peer cannot load the document");
      return;
    }
    prelude += "var text = require('fs').readFileSync(" +
               std::string("'") + (dataDir() / script.documentFile).string() + "', 'utf8');\n";
  }
  const std::string file = writeTemp(script.name, prelude + src + "\n");
  const std::string empty = writeTemp("empty", prelude + "print(0);\n");
  const std::string cmd = std::string(p.command) + " " + file;
  const std::string baseCmd = std::string(p.command) + " " + empty;
  if (runSeconds(baseCmd) < 0) {
    state.SkipWithError((std::string(p.command) + " is not installed").c_str());
    return;
  }
  double total = 0;
  for (auto _ : state) {
    const double startup = runSeconds(baseCmd);
    const double run = runSeconds(cmd, last);
    if (run < 0 || startup < 0) {
      state.SkipWithError("peer failed");
      break;
    }
    const double t = std::max(run - startup, 1e-9);
    total += t;
    state.SetIterationTime(t);
  }
  std::remove(file.c_str());
  std::remove(empty.c_str());
  if (state.iterations() > 0) {
    const double mine = engineSeconds().count(script.name) ? engineSeconds()[script.name] : 0;
    const double theirs = total / static_cast<double>(state.iterations());
    if (mine > 0 && theirs > 0) state.counters["zolt_x"] = mine / theirs;
  }
  if (!script.documentFile.empty()) {
    const auto size = std::filesystem::file_size(dataDir() / script.documentFile);
    state.SetBytesProcessed(state.iterations() * script.documentUses * static_cast<std::int64_t>(size));
  } else if (script.bytesPerRun > 0) {
    state.SetBytesProcessed(state.iterations() * script.bytesPerRun);
  }
}

// ---- the V8 benchmark suite (version 7), whose suites report scores (higher is faster) ----

// The harness times its runs with Date, which this engine does not have yet: a stand-in reading
// a monotonic clock in milliseconds, run before the suite here (the peer has its own Date).
inline constexpr const char* kV8DatePrelude =
    "Date = function () { this.t = benchNow(); };"
    " Date.prototype.valueOf = Date.prototype.getTime = function () { return this.t; };\n";

// The suite's RESULT lines and its SCORE.
inline std::map<std::string, double> v8Scores(const std::string& out) {
  std::map<std::string, double> m;
  static const std::regex line(R"(RESULT (\w+) ([0-9.]+))");
  for (std::sregex_iterator it(out.begin(), out.end(), line), end; it != end; ++it) {
    m[(*it)[1].str()] = std::stod((*it)[2].str());
  }
  static const std::regex score(R"(SCORE ([0-9.]+))");
  if (std::smatch sm; std::regex_search(out, sm, score)) m["Score"] = std::stod(sm[1].str());
  return m;
}

// One counter per score; beside the engine's own scores, `<suite>_zolt_x` = the peer's score
// divided by this engine's (above 1: slower than the peer).
inline void setV8Counters(benchmark::State& state, const std::map<std::string, double>& scores,
                          const std::map<std::string, double>* mine) {
  for (const auto& [name, v] : scores) {
    state.counters[name] = v;
    if (mine != nullptr && mine->count(name) && mine->at(name) > 0) {
      state.counters[name + "_zolt_x"] = v / mine->at(name);
    }
  }
}

// The suite's scores of this engine by script name, for the peer's entry registered after it.
inline std::map<std::string, std::map<std::string, double>>& engineV8Scores() {
  static std::map<std::string, std::map<std::string, double>> m;
  return m;
}

inline void runV8Engine(benchmark::State& state, const Script& script) {
  std::string out;
  runEngine(state, script, &out);
  engineV8Scores()[script.name] = v8Scores(out);
  // The harness prints each suite's failure on an ERROR line.
  for (std::size_t at = out.find("ERROR"); at != std::string::npos; at = out.find("ERROR", at + 1)) {
    std::fprintf(stderr, "%s\n", out.substr(at, out.find('\n', at) - at).c_str());
  }
  setV8Counters(state, engineV8Scores()[script.name], nullptr);
}

inline void runV8Peer(benchmark::State& state, const Script& script, const Peer* p) {
  std::string out;
  runPeer(state, script, *p, &out);
  setV8Counters(state, v8Scores(out), &engineV8Scores()[script.name]);
}

// The whole suite file with only the named suite left to run (empty when the file or the
// harness's run call is not found).
inline Script v8OneSuite(const std::string& name, const std::string& suite) {
  std::string text = dataText("v8/combined.js");
  const std::size_t at = text.find("\ntry {\n  bench_result = []");
  if (at == std::string::npos) return Script{name};
  text.insert(at, "\nBenchmarkSuite.suites = BenchmarkSuite.suites.filter(function (s) {"
                  " return s.name === '" + suite + "'; });\n");
  return Script{name, text, "", "", "", 1, 1, kV8DatePrelude};
}

}  // namespace zolt::engine::scriptbench

// One script beside node --jitless (and duk, for scripts in the language duk runs; node with its
// compiler as well, for throughput figures). The engine's entry is timed on the wall clock, as
// the peers are. The file using them says `using namespace zolt::engine::scriptbench;`.
#define ZOLT_SCRIPT_BENCH(id, ...)                                                              \
  const ::zolt::engine::scriptbench::Script id{#id, __VA_ARGS__};                                   \
  BENCHMARK_CAPTURE(runEngine, id, id, nullptr)                      \
      ->UseRealTime()                                                                          \
      ->Unit(benchmark::kMillisecond);                                                         \
  BENCHMARK_CAPTURE(runPeer, id##_node_jitless, id,                  \
                    ::zolt::engine::scriptbench::kNodeJitless, nullptr)                        \
      ->UseManualTime()                                                                        \
      ->Iterations(3)                                                                          \
      ->Unit(benchmark::kMillisecond);
#define ZOLT_SCRIPT_BENCH_DUK(id, ...)                                                          \
  ZOLT_SCRIPT_BENCH(id, __VA_ARGS__)                                                            \
  BENCHMARK_CAPTURE(runPeer, id##_duk, id,                           \
                    ::zolt::engine::scriptbench::kDuk, nullptr)                                \
      ->UseManualTime()                                                                        \
      ->Iterations(3)                                                                          \
      ->Unit(benchmark::kMillisecond);
#define ZOLT_SCRIPT_BENCH_NODE(id, ...)                                                         \
  ZOLT_SCRIPT_BENCH(id, __VA_ARGS__)                                                            \
  BENCHMARK_CAPTURE(runPeer, id##_node, id, ::zolt::engine::scriptbench::kNode, nullptr)       \
      ->UseManualTime()                                                                        \
      ->Iterations(3)                                                                          \
      ->Unit(benchmark::kMillisecond);
