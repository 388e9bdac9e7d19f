// The conformance host over the engine's public interface: each run is one runtime; modules
// link through an importer over the test's directory, scripts run with RunScript, and the
// runtime drains the job queue at the end of each host call.
#include "zolt/conformance/host.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "base/file.h"
#include "base/thread.h"
#include "zolt/engine/engine.h"
#include "zolt/zolt.h"

namespace zolt::conformance {

namespace {

// Where print writes: the run's output stream, one per running thread.
thread_local std::ostream* printOut = nullptr;

base::Result<engine::Value> print(engine::Realm& realm, engine::Value, std::span<const engine::Value> args) {
  std::string line;
  for (std::size_t i = 0; i < args.size(); i++) {
    if (i > 0) line += ' ';
    line += engine::ValueText(realm, args[i]);
  }
  line += '\n';
  if (printOut != nullptr) {
    *printOut << line;
    printOut->flush();
  }
  return object::Undefined();
}

// $262.evalScript(text): runs the text as a further script of the same realm.
base::Result<engine::Value> evalScript(engine::Realm& realm, engine::Value,
                                       std::span<const engine::Value> args) {
  const engine::Value a = object::Arg(args, 0);
  if (!object::IsString(a)) return std::unexpected(engine::TypeError(realm, "evalScript expects a string"));
  return engine::EvalScript(realm, "evalScript", object::AsString(a)->HostString());
}

// $262.gc(): a full collection.
base::Result<engine::Value> collect(engine::Realm& realm, engine::Value, std::span<const engine::Value>) {
  realm.heap().Collect();
  return object::Undefined();
}

// $262.detachArrayBuffer(buffer): the host's detach.
base::Result<engine::Value> detachBuffer(engine::Realm& realm, engine::Value, std::span<const engine::Value> args) {
  if (auto st = engine::DetachArrayBuffer(realm, object::Arg(args, 0)); !st) return std::unexpected(st.error());
  return object::Undefined();
}

// Realms made by $262.createRealm during the run on this thread; they share its heap.
thread_local std::vector<std::unique_ptr<engine::Realm>>* extraRealms = nullptr;

base::Status installGlobals(engine::Realm& realm);

// $262.createRealm(): a new realm with its own intrinsics and globals; answers its $262.
base::Result<engine::Value> createRealm(engine::Realm& realm, engine::Value, std::span<const engine::Value>) {
  if (extraRealms == nullptr) return std::unexpected(engine::TypeError(realm, "createRealm is not available"));
  auto made = engine::NewRealmWith(realm.heap());
  if (!made) return std::unexpected(made.error());
  engine::Realm& r = **made;
  extraRealms->push_back(std::move(*made));
  if (base::Status st = installGlobals(r); !st) return std::unexpected(st.error());
  return r.GetGlobal("$262").first;
}

// Installs $262 with the members this engine can offer: global, evalScript, gc, createRealm and
// detachArrayBuffer.
base::Status install262(engine::Realm& realm) {
  static const auto compiled = CompileScriptWith(
      "$262",
      "(function (evalScript, gc, createRealm, detachArrayBuffer) {"
      " return {global: this, evalScript: evalScript, gc: gc, createRealm: createRealm,"
      " detachArrayBuffer: detachArrayBuffer}; })");
  if (!compiled) return std::unexpected(compiled.error());
  auto make = engine::RunScript(realm, (*compiled)->Code());
  if (!make) return std::unexpected(make.error());
  auto e = engine::NewNativeFunction(realm, &evalScript, "evalScript", 1);
  if (!e) return std::unexpected(e.error());
  auto g = engine::NewNativeFunction(realm, &collect, "gc", 0);
  if (!g) return std::unexpected(g.error());
  auto c = engine::NewNativeFunction(realm, &createRealm, "createRealm", 0);
  if (!c) return std::unexpected(c.error());
  auto d = engine::NewNativeFunction(realm, &detachBuffer, "detachArrayBuffer", 1);
  if (!d) return std::unexpected(d.error());
  const engine::Value members[] = {*e, *g, *c, *d};
  auto obj = engine::CallObject(realm, *make, object::Undefined(), members);
  if (!obj) return std::unexpected(obj.error());
  return realm.SetGlobal("$262", *obj);
}

// The host's globals of a realm: print and $262.
base::Status installGlobals(engine::Realm& realm) {
  auto printFn = engine::NewNativeFunction(realm, &print, "print", 1);
  if (!printFn) return std::unexpected(printFn.error());
  if (base::Status st = realm.SetGlobal("print", *printFn); !st) return st;
  return install262(realm);
}

// The module files of one run: each file is compiled once, so that every request for it gets
// the same module value (module identity is the compiled code). Specifiers are paths relative to
// the requesting file.
class ModuleFiles {
 public:
  void Add(const std::string& path, const ModulePtr& m) {
    std::lock_guard lock(mu_);
    byPath_[normal(path)] = m;
  }

  base::Result<ModulePtr> Resolve(const Referrer* from, std::string_view specifier) {
    const std::string base = from != nullptr ? from->Name() : std::string();
    const std::string path =
        normal((std::filesystem::path(base).parent_path() / std::string(specifier)).string());
    {
      std::lock_guard lock(mu_);
      if (auto it = byPath_.find(path); it != byPath_.end()) return it->second;
    }
    auto src = base::ReadFile(path);
    if (!src) return std::unexpected(src.error());
    auto m = CompileWith(path, *src);
    if (!m) return std::unexpected(m.error());
    std::lock_guard lock(mu_);
    return byPath_.try_emplace(path, *m).first->second;
  }

 private:
  static std::string normal(const std::string& p) {
    return std::filesystem::path(p).lexically_normal().string();
  }
  std::mutex mu_;
  std::unordered_map<std::string, ModulePtr> byPath_;
};

// The exit code and error text of a run's error.
int reportError(const base::Error& e, std::ostream& err) {
  // A module graph that does not link, or a file that does not compile, is an early error.
  if (base::As<ResolveError>(e) != nullptr) {
    err << "SyntaxError: " << e.message() << '\n';
    return kExitSyntaxError;
  }
  if (base::As<SyntaxError>(e) != nullptr) {
    err << e.message() << '\n';
    return kExitSyntaxError;
  }
  if (const Exception* ex = base::As<Exception>(e); ex != nullptr && ex->text.starts_with("SyntaxError")) {
    err << ex->Error() << '\n';
    return kExitSyntaxError;
  }
  err << e.message() << '\n';
  return kExitException;
}

// The text of an uncaught exception. A thrown object that is no error (the harness's
// Test262Error) shows as its String() text, so that a failure says what the assertion said.
// Called inside the run, under its time limit: the text may come from script code.
std::string uncaughtText(Runtime& rt, const base::Error& e) {
  const auto* ex = base::As<Exception>(e);
  if (ex == nullptr || !ex->text.starts_with("[object ")) return {};
  const auto [thrown, isThrown] = rt.ThrownValue(e);
  engine::Realm& realm = rt.Realm();
  const auto [toString, found] = realm.GetGlobal("String");
  if (!isThrown || !found) return {};
  const Value arg[] = {thrown};
  auto text = engine::CallObject(realm, toString, object::Undefined(), arg);
  if (!text || !object::IsString(*text)) return {};
  return object::AsString(*text)->HostString();
}

int runOnThisThread(const std::string& name, const std::string& src, bool module,
                    std::ostream& out, std::ostream& err, std::int64_t memoryLimit,
                    std::chrono::seconds timeLimit, const std::string& prelude) {
  ModulePtr mod;
  ScriptPtr script;
  if (module) {
    auto m = CompileWith(name, src);
    if (!m) return reportError(m.error(), err);
    mod = *m;
  } else {
    auto s = CompileScriptWith(name, src);
    if (!s) return reportError(s.error(), err);
    script = *s;
  }
  auto files = std::make_shared<ModuleFiles>();
  auto importer = std::make_shared<Importer>();
  importer->Resolve = [files](const Referrer* from, std::string_view spec) {
    return files->Resolve(from, spec);
  };
  RuntimeOptions opts;
  opts.OwnIntrinsics = true;
  opts.Importer = importer;
  opts.MemoryLimit = memoryLimit;
  auto made = NewRuntime(opts);
  if (!made) return reportError(made.error(), err);
  Runtime& rt = **made;
  std::vector<std::unique_ptr<engine::Realm>> created;
  extraRealms = &created;
  printOut = &out;
  struct Reset {
    ~Reset() {
      printOut = nullptr;
      extraRealms = nullptr;
    }
  } reset;
  if (base::Status st = installGlobals(rt.Realm()); !st) return reportError(st.error(), err);
  // A run that goes on past the time limit is interrupted.
  base::Context ctx = base::Context::Background();
  base::CancelFunc cancel = [] {};
  if (timeLimit.count() != 0) std::tie(ctx, cancel) = base::WithTimeout(ctx, timeLimit);
  std::string thrownText;
  base::Status st = rt.RunContext(ctx, [&](Runtime& r) -> base::Status {
    if (!prelude.empty()) {
      auto harness = CompileScriptWith("harness", prelude);
      if (!harness) return std::unexpected(harness.error());
      if (auto v = r.RunScript(*harness); !v) return std::unexpected(v.error());
    }
    if (module) {
      files->Add(name, mod);
      auto linked = Link(mod, importer->Resolve);
      if (!linked) return std::unexpected(linked.error());
      base::Status loaded = r.Load(*linked);
      if (!loaded) thrownText = uncaughtText(r, loaded.error());
      return loaded;
    }
    if (auto v = r.RunScript(script); !v) {
      thrownText = uncaughtText(r, v.error());
      return std::unexpected(v.error());
    }
    return {};
  });
  cancel();
  if (!st && !thrownText.empty()) {
    err << thrownText << '\n';
    return kExitException;
  }
  if (!st) return reportError(st.error(), err);
  return kExitOK;
}
}  // namespace

int RunSource(const std::string& name, const std::string& src, bool module, std::ostream& out,
              std::ostream& err, std::int64_t memoryLimit, std::chrono::seconds timeLimit,
              const std::string& prelude) {
  int code = kExitException;
  auto th = base::StartThread(base::kLargeStack,
                              [&] { code = runOnThisThread(name, src, module, out, err, memoryLimit, timeLimit, prelude); });
  if (!th) {
    err << th.error().message() << '\n';
    return kExitException;
  }
  th->Join();
  return code;
}

int RunFile(const std::string& path, bool module, std::ostream& out, std::ostream& err) {
  auto src = base::ReadFile(path);
  if (!src) {
    err << src.error().message() << '\n';
    return kExitSyntaxError;
  }
  return RunSource(path, *src, module, out, err);
}

}  // namespace zolt::conformance
