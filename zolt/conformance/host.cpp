#include "zolt/conformance/host.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/file.h"
#include "base/thread.h"
#include "zolt/compiler/compiler.h"
#include "zolt/engine/engine.h"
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

int runOnThisThread(const std::string& name, const std::string& src, bool module,
                    std::ostream& out, std::ostream& err, std::int64_t memoryLimit,
                    std::chrono::seconds timeLimit) {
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
  base::Error e;
  if (module) {
    e = engine::EvaluateModule(**realm, *compiled).err;
  } else if (auto r = engine::RunScript(**realm, *compiled); !r) {
    e = r.error();
  }
  printOut = nullptr;
  extraRealms = nullptr;
  {
    std::lock_guard lock(mu);
    finished = true;
  }
  cv.notify_one();
  watchdog.join();
  if (e) {
    if (const engine::Exception* ex = base::As<engine::Exception>(e);
        ex != nullptr && ex->text.starts_with("SyntaxError")) {
      err << ex->Error() << '\n';
      return kExitSyntaxError;
    }
    err << e.message() << '\n';
    return kExitException;
  }
  return kExitOK;
}

}  // namespace

int RunSource(const std::string& name, const std::string& src, bool module, std::ostream& out,
              std::ostream& err, std::int64_t memoryLimit, std::chrono::seconds timeLimit) {
  int code = kExitException;
  auto th = base::StartThread(base::kLargeStack,
                              [&] { code = runOnThisThread(name, src, module, out, err, memoryLimit, timeLimit); });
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
