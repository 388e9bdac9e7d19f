#include "zolt/conformance/host.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <filesystem>
#include <unordered_map>

#include "base/file.h"
#include "base/thread.h"
#include "zolt/compiler/compiler.h"
#include "zolt/engine/engine.h"
#include "zolt/engine/module.h"
#include "zolt/gc/heap.h"
#include "zolt/syntax/parser.h"
#include "zolt/syntax/source.h"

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
  auto text = std::make_shared<const std::string>(
      "(function (evalScript, gc, createRealm, detachArrayBuffer) {"
      " return {global: this, evalScript: evalScript, gc: gc, createRealm: createRealm,"
      " detachArrayBuffer: detachArrayBuffer}; })");
  auto s = syntax::ParseScript("$262", text);
  if (!s) return std::unexpected(s.error());
  auto compiled = compiler::CompileScriptStop(**s, nullptr);
  if (!compiled) return std::unexpected(compiled.error());
  auto make = engine::RunScript(realm, *compiled);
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

// Code built from strings at run time (eval) goes to the compiler, installed once per process.
void installCompiler() {
  static const bool installed = [] {
    static compiler::Context ctx;
    static engine::HookCompiler<compiler::Hook> hook{compiler::Hook(ctx)};
    engine::SetCompiler(&hook);
    return true;
  }();
  (void)installed;
}

// The module files of one run: each file is compiled once, so that every request for it gets
// the same template (module identity is the template). Specifiers are paths relative to the
// requesting file.
class ModuleLoader {
 public:
  ModuleLoader() {
    opts_.Resolve = [this](const engine::Template& importer, std::size_t i) -> base::Result<engine::Template> {
      return load(pathOf(importer), importer->Module->Links->Requests[i].Specifier);
    };
    opts_.HostDefined = [this](const engine::Template& t) -> std::any { return pathOf(t); };
  }

  // Registers a template compiled from its file elsewhere (the test itself).
  void Add(const std::string& path, const engine::Template& t) {
    const std::string p = normal(path);
    byPath_[p] = t;
    paths_[t.get()] = p;
  }

  const engine::LinkOptions& Options() const { return opts_; }

  // The template of a specifier requested from the file at `from`.
  base::Result<engine::Template> load(const std::string& from, const std::string& specifier) {
    const std::string path =
        normal((std::filesystem::path(from).parent_path() / specifier).string());
    if (auto it = byPath_.find(path); it != byPath_.end()) return it->second;
    auto src = base::ReadFile(path);
    if (!src) return std::unexpected(src.error());
    auto m = syntax::ParseModule(path, std::make_shared<const std::string>(std::move(*src)));
    if (!m) return std::unexpected(m.error());
    auto compiled = compiler::CompileModule(**m);
    if (!compiled) return std::unexpected(compiled.error());
    Add(path, *compiled);
    return *compiled;
  }

  std::string pathOf(const engine::Template& t) const {
    auto it = paths_.find(t.get());
    return it == paths_.end() ? std::string() : it->second;
  }

 private:
  static std::string normal(const std::string& p) {
    return std::filesystem::path(p).lexically_normal().string();
  }
  engine::LinkOptions opts_;
  std::unordered_map<std::string, engine::Template> byPath_;
  std::unordered_map<const bytecode::Function*, std::string> paths_;
};

// A module that does not parse or link fails an import() with a SyntaxError, as an early error
// of that module; other failures (a missing file) stay host errors.
base::Error importError(engine::Realm& realm, const base::Error& err) {
  if (const auto* se = base::As<syntax::SyntaxError>(err)) {
    return engine::ThrowError(realm, object::KindSyntaxError, se->Message());
  }
  if (const auto* ce = base::As<compiler::CompileError>(err)) {
    return engine::ThrowError(realm, object::KindSyntaxError, ce->Message());
  }
  if (const auto* le = base::As<engine::LinkError>(err); le != nullptr && !le->Err) {
    return engine::ThrowError(realm, object::KindSyntaxError, le->Error());
  }
  return err;
}

// import() and import.meta of a run: modules load through the run's loader.
void installImportHooks(engine::Realm& realm, ModuleLoader& loader) {
  auto hooks = std::make_shared<engine::ImportHooks>();
  hooks->Load = [&loader](engine::Realm& realm, const std::any& referrer,
                          const std::string& specifier) -> base::Result<std::any> {
    const std::string* from = std::any_cast<std::string>(&referrer);
    auto t = loader.load(from != nullptr ? *from : std::string(), specifier);
    if (!t) return std::unexpected(importError(realm, t.error()));
    return std::any(*t);
  };
  hooks->Link = [&loader](engine::Realm& realm, const std::any& module)
      -> base::Result<std::shared_ptr<const engine::ModuleGraph>> {
    const engine::Template* t = std::any_cast<engine::Template>(&module);
    if (t == nullptr) return std::unexpected(base::New("conformance: not a module"));
    auto g = engine::LinkModules(*t, loader.Options());
    if (!g) return std::unexpected(importError(realm, g.error()));
    return g;
  };
  engine::SetImportHooks(realm, std::move(hooks));
}

// The text of an uncaught exception. A thrown object that is no error (the harness's
// Test262Error) shows as its String() text, so that a failure says what the assertion said.
std::string uncaughtText(engine::Realm& realm, const base::Error& e) {
  const auto* ex = base::As<engine::Exception>(e);
  if (ex == nullptr || !ex->text.starts_with("[object ")) return e.message();
  const auto [thrown, isThrown] = engine::ThrownValue(realm, e);
  const auto [toString, found] = realm.GetGlobal("String");
  if (!isThrown || !found) return e.message();
  const engine::Value arg[] = {thrown};
  auto text = engine::CallObject(realm, toString, object::Undefined(), arg);
  if (!text || !object::IsString(*text)) return e.message();
  return object::AsString(*text)->HostString();
}

int runOnThisThread(const std::string& name, const std::string& src, bool module,
                    std::ostream& out, std::ostream& err, std::int64_t memoryLimit,
                    std::chrono::seconds timeLimit, const std::string& prelude) {
  installCompiler();
  auto text = std::make_shared<const std::string>(src);
  base::Result<compiler::FunctionPtr> compiled = std::unexpected(base::Error());
  if (module) {
    auto m = syntax::ParseModule(name, text);
    if (!m) {
      err << m.error().message() << '\n';
      return kExitSyntaxError;
    }
    compiled = compiler::CompileModule(**m);
  } else {
    auto s = syntax::ParseScript(name, text);
    if (!s) {
      err << s.error().message() << '\n';
      return kExitSyntaxError;
    }
    compiled = compiler::CompileScriptStop(**s, nullptr);
  }
  if (!compiled) {
    err << compiled.error().message() << '\n';
    return kExitSyntaxError;
  }
  gc::Heap heap(gc::HeapOptions{.limit = memoryLimit});
  auto realm = engine::NewRealmWith(heap);
  if (!realm) {
    err << realm.error().message() << '\n';
    return kExitException;
  }
  engine::Realm* rp = realm->get();
  heap.SetLimitInterrupt([rp] { rp->Interrupt(); });
  std::vector<std::unique_ptr<engine::Realm>> created;
  extraRealms = &created;
  if (base::Status st = installGlobals(**realm); !st) {
    extraRealms = nullptr;
    err << st.error().message() << '\n';
    return kExitException;
  }
  printOut = &out;
  // A run that goes on past the time limit is interrupted.
  std::mutex mu;
  std::condition_variable cv;
  bool finished = false;
  std::thread watchdog([&] {
    if (timeLimit.count() == 0) return;
    std::unique_lock lock(mu);
    if (!cv.wait_for(lock, timeLimit, [&] { return finished; })) rp->Interrupt();
  });
  if (!prelude.empty()) {
    if (auto r = engine::EvalScript(**realm, "harness", prelude); !r) {
      extraRealms = nullptr;
      err << r.error().message() << '\n';
      return kExitException;
    }
  }
  ModuleLoader loader;
  installImportHooks(**realm, loader);
  base::Error e;
  if (module) {
    loader.Add(name, *compiled);
    auto graph = engine::LinkModules(*compiled, loader.Options());
    if (!graph) {
      e = graph.error();
    } else if (auto r = engine::EvaluateGraph(**realm, **graph); !r) {
      e = r.error();
    } else if (r->promise) {
      e = engine::ModuleEvaluationError(**realm, *r->promise, {});
    }
  } else if (base::Status st = engine::SetHostDefined(**realm, *compiled, std::any(name)); !st) {
    e = st.error();
  } else if (auto r = engine::RunScript(**realm, *compiled); !r) {
    e = r.error();
  }
  // Shown while the watchdog still runs: the text may come from script code.
  const std::string eText = e ? uncaughtText(**realm, e) : std::string();
  printOut = nullptr;
  extraRealms = nullptr;
  {
    std::lock_guard lock(mu);
    finished = true;
  }
  cv.notify_one();
  watchdog.join();
  if (e) {
    // A module graph that does not link is an early error of the test.
    if (const engine::LinkError* le = base::As<engine::LinkError>(e); le != nullptr) {
      err << (le->Err ? "SyntaxError: " : "") << le->Error() << '\n';
      return kExitSyntaxError;
    }
    if (const engine::Exception* ex = base::As<engine::Exception>(e);
        ex != nullptr && ex->text.starts_with("SyntaxError")) {
      err << ex->Error() << '\n';
      return kExitSyntaxError;
    }
    err << eText << '\n';
    return kExitException;
  }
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
