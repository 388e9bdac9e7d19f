#include "zolt/conformance/host.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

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

// Installs $262 with the members this engine can offer: global, evalScript and gc.
base::Status install262(engine::Realm& realm) {
  auto text = std::make_shared<const std::string>(
      "(function (evalScript, gc) { return {global: this, evalScript: evalScript, gc: gc}; })");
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
  const engine::Value members[] = {*e, *g};
  auto obj = engine::CallObject(realm, *make, object::Undefined(), members);
  if (!obj) return std::unexpected(obj.error());
  return realm.SetGlobal("$262", *obj);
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
  auto printFn = engine::NewNativeFunction(**realm, &print, "print", 1);
  if (!printFn) {
    err << printFn.error().message() << '\n';
    return kExitException;
  }
  (void)(*realm)->SetGlobal("print", *printFn);
  if (base::Status st = install262(**realm); !st) {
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
